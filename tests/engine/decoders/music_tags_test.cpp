// What files say about themselves: Vorbis comments of FLAC, Ogg Vorbis and Opus (names in any
// case, several artists joined), ID3v2 and ID3v1 tags of MP3 (v1's Latin-1 as UTF-8), APEv2
// tags of WavPack, the text chunks of AIFF and WAV, the tags of what FFmpeg plays, the title of
// each module format, and nothing for files without tags.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <cstring>

#include "engine/decoders/music_tags.h"

#include "support/codecs/ffmpeg_fixture.h"
#include "support/codecs/flac_fixture.h"
#include "support/codecs/mp3_fixture.h"
#include "support/codecs/opus_fixture.h"
#include "support/codecs/sndfile_fixture.h"
#include "support/codecs/wavpack_fixture.h"
#include "support/codecs/vorbis_fixture.h"
#include "support/module_writer.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

ModuleSong OneNote() {
  ModuleSong song;
  ModuleSample s;
  s.data.assign(64, 0);
  for (size_t i = 0; i < s.data.size(); ++i) s.data[i] = static_cast<int8_t>(i % 2 ? 60 : -60);
  song.samples = {s};
  song.events = {{0, 0, 0, 60, 1}};
  return song;
}

// The module with its title field (at offset, `size` bytes, zero-padded) set to title.
std::vector<uint8_t> Titled(std::vector<uint8_t> file, size_t offset, size_t size, const char* title) {
  std::memset(file.data() + offset, 0, size);
  std::memcpy(file.data() + offset, title, std::strlen(title));
  return file;
}

}  // namespace

TEST(MusicTags, ReadFromEachFormatThatKeepsThem) {
  FlacEncoding flac;
  flac.frames = 4410;
  flac.tags = {"title=Night Drive", "ARTIST=Ann", "Artist=Bo", "ALBUM=Roads", "GENRE=Pop", "tracknumber=4"};
  VorbisEncoding ogg;
  ogg.tags = {"TITLE=Dawn", "ALBUM=Fields"};
  const ModuleSong song = OneNote();
  auto mp3 = [](bool v2, bool v1, const char* title, const char* artist, const char* album) {
    Mp3Encoding e;
    e.frames = 11025;
    e.id3v2 = v2;
    e.id3v1 = v1;
    e.title = title, e.artist = artist, e.album = album;
    return EncodeMp3(e);
  };
  OpusEncoding opus;
  opus.links[0].frames = 4800;
  opus.links[0].tags = {"Title=Tide", "ARTIST=Cy", "ARTIST=Di", "ALBUM=Shore"};
  WavPackEncoding wv;
  wv.frames = 4410;
  wv.tags = {{"TITLE", "Packed"}, {"artist", "Cy"}, {"Album", "Boxes"}, {"Track", "2/9"}};
  SndfileEncoding aiff;
  aiff.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  aiff.frames = 441;
  const struct {
    const char* name;
    std::vector<uint8_t> content;
    MusicTags want;
  } cases[] = {
      {"flac", EncodeFlac(flac), {"Night Drive", "Ann, Bo", "Roads", "4"}},
      {"flac without comments", EncodeFlac(FlacEncoding{}), {}},
      {"opus", EncodeOpus(opus), {"Tide", "Cy, Di", "Shore", ""}},
      // The encoder writes both tags in Latin-1 ("Kr\xE4he"); they read as UTF-8.
      {"mp3 id3v2 and id3v1", mp3(true, true, "Kr\xE4he", "Ed", "Moor"), {"Kr\xC3\xA4he", "Ed", "Moor", ""}},
      {"mp3 id3v1 only", mp3(false, true, "\xC9t\xE9", "Fay", "Vinyl"), {"\xC3\x89t\xC3\xA9", "Fay", "Vinyl", ""}},
      {"mp3 without tags", mp3(false, false, "", "", ""), {}},
      {"ogg", EncodeVorbis(ogg), {"Dawn", "", "Fields", ""}},
      {"wavpack", EncodeWavPack(wv).wv, {"Packed", "Cy", "Boxes", "2/9"}},
      {"wavpack without tags", EncodeWavPack(WavPackEncoding{}).wv, {}},
      {"aiff without text chunks", EncodeSndfile(aiff), {}},
      {"mod", Titled(MakeMod(song), 0, 20, "mod title"), {"mod title", "", "", ""}},
      {"xm", Titled(MakeXm(song), 17, 20, "xm title"), {"xm title", "", "", ""}},
      {"it", Titled(MakeIt(song), 4, 26, "it title"), {"it title", "", "", ""}},
      {"s3m", Titled(MakeS3m(song), 0, 28, "s3m title"), {"s3m title", "", "", ""}},
      {"wav", MakeWav(WavLayout{}, std::vector<uint8_t>(400, 0)), {}},
      {"junk", std::vector<uint8_t>(3000, 0x5a), {}},
      {"empty", {}, {}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    ASSERT_TRUE(WriteFile(path, c.content));
    const MusicTags got = ReadMusicTags(path);
    EXPECT_EQ(got.title, c.want.title);
    EXPECT_EQ(got.artist, c.want.artist);
    EXPECT_EQ(got.album, c.want.album);
    EXPECT_EQ(got.track, c.want.track);
  }
  EXPECT_TRUE(ReadMusicTags(dir.File("missing")).title.empty());
}

// MP4 atoms, ASF attributes and APE tags, as the files the ffmpeg program writes carry them.
TEST(MusicTags, ReadFromTheKindsFfmpegPlays) {
  const struct {
    const char* encoder;
    const char* extension;
  } kinds[] = {{"aac", ".m4a"}, {"alac", ".m4a"}, {"wmav2", ".wma"}, {"tta", ".tta"}};
  TempDir dir;
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.encoder);
    if (!FfmpegHasEncoder(k.encoder)) {
      std::printf("skipped: the ffmpeg program lacks the %s encoder\n", k.encoder);
      continue;
    }
    const std::string args =
        std::string(k.encoder) + " -metadata title=Harbour -metadata artist=Gil -metadata album=Piers -metadata track=3";
    const std::string path = dir.File(std::string(k.encoder) + k.extension);
    ASSERT_TRUE(WriteFile(path, EncodeWithFfmpeg(TestPattern16(4410, 2), 2, 44100, 16, args, k.extension)));
    const MusicTags got = ReadMusicTags(path);
    EXPECT_EQ(got.title, "Harbour");
    EXPECT_EQ(got.artist, "Gil");
    EXPECT_EQ(got.album, "Piers");
    EXPECT_EQ(got.track.substr(0, 1), "3");  // MP4 writes "3", some containers "3/0"
  }
}
