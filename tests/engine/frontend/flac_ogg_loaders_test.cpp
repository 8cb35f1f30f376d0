// The FLAC, Ogg Vorbis, Ogg Opus and MP3 loader types in the loader registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/frontend/engine_init.h"
#include "support/codecs/flac_fixture.h"
#include "support/codecs/mp3_fixture.h"
#include "support/codecs/opus_fixture.h"
#include "platform/memory_bank.h"
#include "engine/frontend/mv_loader.h"
#include "engine/frontend/t_music_kinds.h"
#include "support/temp_dir.h"
#include "support/codecs/vorbis_fixture.h"
#include "support/module_writer.h"
#include "support/wav_writer.h"

namespace {

// The labels must equal the registry's Name strings exactly, since IndexOf compares them with ==.
const char* const kFlacLabel = "Free lossless audio codec \".flac\"";
const char* const kOggLabel = "OggVorbis \".ogg\"";

// Finds the position of the row whose Name equals name in MvLoader::List(), or -1 when no row has
// it. The tests compare these positions to check the registration order.
int IndexOf(const std::string& name) {
  const auto& list = MvLoader::List();
  const auto it = std::find_if(list.begin(), list.end(), [&](const MvLoader& l) { return l.Name == name; });
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TEST(FlacOggLoaders, RegisteredOnceFlacFirstThenOgg) {
  MvEngineInit();
  // Calling the decoding initialisation again after MvEngineInit must add no rows. If rows were
  // added twice, the count_if below would find more than two.
  MvDecodingInit();  // a second initialisation registers nothing
  const auto& list = MvLoader::List();
  // FLAC must be the very first row, so that its content check runs before every other loader.
  ASSERT_EQ(IndexOf(kFlacLabel), 0);
  EXPECT_EQ(list[0].Ext, "flac,oga");
  EXPECT_EQ(list[0].Func, &TMusicFlac::Loader);
  const int ogg = IndexOf(kOggLabel);
  ASSERT_GT(ogg, 0);
  EXPECT_EQ(list[ogg].Ext, "ogg");
  EXPECT_EQ(list[ogg].Func, &TMusicOgg::Loader);
  // Exactly two rows carry these extension lists. So neither loader is registered twice, and no
  // other row reuses "flac,oga" or "ogg".
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const MvLoader& l) { return l.Ext == "flac,oga" || l.Ext == "ogg"; }),
            2);
  // The filter pairs each label with its extensions after a colon. The ";" after FLAC's list shows
  // that another entry follows it.
  EXPECT_NE(MusicFileFilter(0, 0).find(std::string(kFlacLabel) + ":flac,oga;"), std::string::npos);
  EXPECT_NE(MusicFileFilter(0, 0).find(std::string(kOggLabel) + ":ogg"), std::string::npos);
}

TEST(FlacOggLoaders, ContentDecidesTheLoaderWhateverTheName) {
  MvEngineInit();
  FlacEncoding fs;
  fs.frames = 10000;
  VorbisEncoding vs;
  vs.channels = 1;
  vs.frames = 8000;
  TempDir dir;
  // Each file carries the other format's extension.
  const std::string flacPath = dir.File("really_flac.ogg");
  // The Vorbis stream is named .flac and the FLAC stream .ogg. A loader chosen by extension would
  // fail both loads.
  const std::string oggPath = dir.File("really_ogg.flac");
  ASSERT_TRUE(WriteFile(flacPath, EncodeFlac(fs)));
  ASSERT_TRUE(WriteFile(oggPath, EncodeVorbis(vs)));

  TMusicPtr flac = LoadMusic(flacPath);
  ASSERT_NE(flac, nullptr);
  // dynamic_cast checks the concrete class that was built, not only the label it reports.
  EXPECT_NE(dynamic_cast<TMusicFlac*>(flac.get()), nullptr);
  EXPECT_EQ(flac->FormatName, kFlacLabel);
  EXPECT_EQ(flac->GetLength(1), 10000);
  EXPECT_EQ(flac->GetFormat(), 5);  // stereo 16-bit

  TMusicPtr ogg = LoadMusic(oggPath);
  ASSERT_NE(ogg, nullptr);
  EXPECT_NE(dynamic_cast<TMusicOgg*>(ogg.get()), nullptr);
  EXPECT_EQ(ogg->FormatName, kOggLabel);
  EXPECT_EQ(ogg->GetLength(1), 8000);
  EXPECT_EQ(ogg->GetFormat(), 2);  // mono 16-bit

  // From a memory bank the music keeps the bank alive and plays from it.
  auto bank = std::make_shared<MemoryBank>(EncodeVorbis(vs));
  TMusicPtr fromBank = LoadMusic(bank);
  ASSERT_NE(fromBank, nullptr);
  EXPECT_EQ(fromBank->FormatName, kOggLabel);
  // Pointer equality shows that the music holds the very bank it was given, so the bank outlives
  // the caller's reference.
  EXPECT_EQ(fromBank->Bank, bank);
  // 8000 mono 16-bit frames are 16000 bytes. The 10 spare bytes check that FillBuffer stops at the
  // end of the stream instead of filling the whole request.
  std::vector<uint8_t> buf(16000 + 10);
  EXPECT_EQ(fromBank->FillBuffer(buf.data(), static_cast<int32_t>(buf.size())), 16000);
  EXPECT_EQ(fromBank->GetStatus(), 0);
}

// FLAC behind an ID3v2 tag and FLAC in Ogg reach the FLAC loader, whatever the name.
TEST(FlacOggLoaders, TaggedAndOggFlacLoadAsFlac) {
  MvEngineInit();
  FlacEncoding fs;
  fs.frames = 10000;
  // The tag bytes come first and the FLAC stream is appended after them, so the file does not
  // begin with FLAC's own marker.
  std::vector<uint8_t> tagged = Id3v2Tag(true, 1000);
  const std::vector<uint8_t> native = EncodeFlac(fs);
  tagged.insert(tagged.end(), native.begin(), native.end());
  // The same settings are encoded again wrapped in Ogg, once for the .ogg name and once for the
  // .oga name.
  fs.ogg = true;
  TempDir dir;
  const std::pair<std::string, std::vector<uint8_t>> files[] = {
      {dir.File("tagged.mp3"), tagged},
      {dir.File("in_ogg.ogg"), EncodeFlac(fs)},
      {dir.File("in_ogg.oga"), EncodeFlac(fs)},
  };
  for (const auto& [path, bytes] : files) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(WriteFile(path, bytes));
    std::string why;
    TMusicPtr music = LoadMusic(path, &why);
    ASSERT_NE(music, nullptr) << why;
    EXPECT_NE(dynamic_cast<TMusicFlac*>(music.get()), nullptr);
    EXPECT_EQ(music->GetLength(1), 10000);
  }
}

// Through the registry: the reason of the loader that knew the content, or that none did.
TEST(FlacOggLoaders, RefusalsSayWhy) {
  MvEngineInit();
  // A valid 16-bit stereo WAV whose byte 20 is overwritten. The expected reason shows the loader
  // reads 0x55 there as format 0x0055.
  std::vector<uint8_t> mp3Wav = MakeWav(WavLayout{}, Pcm16(TestPattern16(100, 2)));
  mp3Wav[20] = 0x55;
  std::vector<uint8_t> text(4000, 'x');
  // A song whose order list holds only ends: only libopenmpt takes it for a module.
  std::vector<uint8_t> noOrders = Make669(SimpleSong(1));
  // This overwrites 128 bytes from offset 113 with 0xFF, which the comment above calls ends.
  std::fill(noOrders.begin() + 113, noOrders.begin() + 113 + 128, 0xFF);
  // Each content is paired with the exact reason LoadMusic must report. A loader that knew the
  // content and refused it gives its own reason; only the plain text gets the generic
  // NotRecognised wording.
  const std::pair<std::vector<uint8_t>, std::string> cases[] = {
      {mp3Wav, "WAV: compressed format 0x0055 is not supported"},
      {{'f', 'L', 'a', 'C', 0, 0, 0, 34}, "FLAC: damaged stream info"},
      {noOrders, "module: no orders to play"},
      {{'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 8,
        'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'}, "Opus: damaged header"},
      {text, MvLoader::NotRecognised()},
  };
  TempDir dir;
  for (const auto& [bytes, why] : cases) {
    SCOPED_TRACE(why);
    // Every case reuses one .bin name, so the extension cannot pick a loader. Each WriteFile
    // replaces the previous content.
    const std::string path = dir.File("refused.bin");
    ASSERT_TRUE(WriteFile(path, bytes));
    std::string got;
    EXPECT_EQ(LoadMusic(path, &got), nullptr);
    EXPECT_EQ(got, why);
  }
}

TEST(FlacOggLoaders, NeitherClaimsOtherContent) {
  MvEngineInit();
  std::vector<uint8_t> junk(3000);
  // i * 31 + 7 wraps modulo 256, giving bytes with no format marker.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 31 + 7);
  for (MvLoaderFunc func : {&TMusicFlac::Loader, &TMusicOgg::Loader}) {
    const MusicOrigin origin = MusicOrigin::File("junk");
    // The loaders are called directly here, with no registry in between.
    LoadAnswer answer = func(MvStreamPtr(OpenMemoryStream(junk.data(), static_cast<int64_t>(junk.size()))), origin);
    EXPECT_EQ(answer.What(), LoadAnswer::Kind::kNotMine);
    // A kNotMine answer still hands back the stream it was given, so the registry can offer it to
    // the next row.
    EXPECT_NE(answer.TakeStream(), nullptr);
    // A null stream is also answered kNotMine rather than as an error.
    EXPECT_EQ(func(nullptr, origin).What(), LoadAnswer::Kind::kNotMine);
  }
}

// Each kind goes to its own loader whatever the file is called; an MP3 (whose frame sync is its
// only mark) is not taken for a module, and a module is not taken for an MP3.
TEST(FlacOggLoaders, OpusAndMp3LoadByContent) {
  MvEngineInit();
  Mp3Encoding mp3;
  mp3.frames = 22050;
  mp3.id3v1 = true;
  // The second MP3 has no trailing tag and a variable bit rate, so only its frame sync can
  // identify it.
  Mp3Encoding untagged = mp3;
  untagged.id3v1 = false;
  untagged.vbr = true;
  OpusEncoding opus;
  // Two links with the second one mono. The expected 72000 frames counts both links together.
  opus.links = {OpusLink{}, OpusLink{}};
  opus.links[1].channels = 1;
  opus.links[1].frames = 24000;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* kind;
    int64_t frames;
  } cases[] = {
      {"song.mod", EncodeMp3(mp3), "MPEG audio \".mp3\"", 22050},
      {"song.ogg", EncodeMp3(untagged), "MPEG audio \".mp3\"", 22050},
      {"song.mp3", EncodeOpus(opus), "Ogg Opus \".opus\"", 72000},
      {"song.opus", MakeMod(SimpleSong(2)), "Tracker modules \".mod,.xm,.it,.s3m\"", -1},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(dir.File(c.name), c.bytes));
    std::string why;
    TMusicPtr music = LoadMusic(dir.File(c.name), &why);
    ASSERT_NE(music, nullptr) << why;
    EXPECT_EQ(music->FormatName, c.kind);
    if (c.frames >= 0) {
      EXPECT_EQ(music->GetLength(1), c.frames);
    }
  }
}

}  // namespace
