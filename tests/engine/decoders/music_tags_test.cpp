// The tag readers the decoders share: named values in any case (several artists joined, the
// first of anything else kept), totals folded into "n/N", ReplayGain and R128 gains, and ID3v2
// tags of every version and text encoding (ID3v1 for what they leave out). Each decoder's own
// reading of its file is in decoder_contract_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/decoders/id3_tags.h"
#include "engine/decoders/music_tags.h"
#include "engine/decoders/mv_stream.h"

#include "support/id3_writer.h"

namespace {

// Each comment goes in as a pointer and a length, in list order, and that order decides which
// title is "the first" kept. Finish runs once, after the last comment, before any field is
// checked.
MusicTags FromComments(const std::vector<std::string>& comments) {
  MusicTags tags;
  for (const std::string& c : comments) tags.TakeComment(c.data(), c.size());
  tags.Finish();
  return tags;
}

// ReadId3v2 reads the tag at offset 0 and answers how many bytes it took, which the version test
// compares with the tag's size. ReadId3v1 runs after it on the same stream, and the Latin-1 test
// expects the v2 title to stay while v1 only fills the fields v2 left empty.
MusicTags FromId3(const std::vector<uint8_t>& file, int64_t* taken = nullptr) {
  MusicTags tags;
  MvStreamPtr stream(OpenMemoryStream(file.data(), static_cast<int64_t>(file.size())));
  const int64_t n = ReadId3v2(*stream, 0, tags);
  if (taken) *taken = n;
  ReadId3v1(*stream, tags);
  tags.Finish();
  return tags;
}

}  // namespace

// Trace of the first case: "Night" is kept over "Second" because it came first, while both artists
// are joined with ", ". In "totals in the number" the "/8" already given wins over TOTALTRACKS=9.
TEST(MusicTags, NamedValuesInAnyCaseWithTotalsFolded) {
  const struct {
    const char* name;
    std::vector<std::string> comments;
    std::string title, artist, track, disc;
  } cases[] = {
      {"names in any case, artists joined", {"title=Night", "ARTIST=Ann", "Artist=Bo", "TITLE=Second"}, "Night", "Ann, Bo", "", ""},
      {"totals apart", {"TRACKNUMBER=3", "TRACKTOTAL=12", "DISCNUMBER=1", "DISCTOTAL=2"}, "", "", "3/12", "1/2"},
      {"totals in the number", {"TRACKNUMBER=1/8", "TOTALTRACKS=9"}, "", "", "1/8", ""},
      {"other spellings", {"TRACKNUMBER=4", "TOTALTRACKS=5", "DISCNUMBER=2", "TOTALDISCS=3"}, "", "", "4/5", "2/3"},
      {"a total without a number says nothing", {"TRACKTOTAL=5"}, "", "", "", ""},
      {"empty values and no '='", {"TITLE=", "ARTIST", "=x"}, "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MusicTags t = FromComments(c.comments);
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.artist, c.artist);
    EXPECT_EQ(t.track, c.track);
    EXPECT_EQ(t.disc, c.disc);
  }
}

// The gain parser takes names in any case, an optional "+" sign and a trailing " dB".
TEST(MusicTags, ReplayGainAndR128Gains) {
  const MusicTags rg = FromComments({"REPLAYGAIN_TRACK_GAIN=-6.48 dB", "replaygain_track_peak=0.988",
                                     "REPLAYGAIN_ALBUM_GAIN=+1.50 dB", "REPLAYGAIN_ALBUM_PEAK=1.2"});
  EXPECT_DOUBLE_EQ(rg.gain.trackGainDb, -6.48);
  EXPECT_DOUBLE_EQ(rg.gain.trackPeak, 0.988);
  EXPECT_DOUBLE_EQ(rg.gain.albumGainDb, 1.5);
  EXPECT_DOUBLE_EQ(rg.gain.albumPeak, 1.2);
  // Q7.8 dB at -23 LUFS: -2560 is -10 dB there, -5 dB at ReplayGain's -18 LUFS.
  const MusicTags r128 = FromComments({"R128_TRACK_GAIN=-2560", "R128_ALBUM_GAIN=256"});
  // Worked: -2560 / 256 = -10 dB at -23 LUFS, plus the 5 dB gap to -18 LUFS, gives -5.
  EXPECT_DOUBLE_EQ(r128.gain.trackGainDb, -5.0);
  // 256 / 256 = 1 dB, plus 5 gives 6.
  EXPECT_DOUBLE_EQ(r128.gain.albumGainDb, 6.0);
  // R128 tags carry no peak, so the peak stays NaN, the "not given" value.
  EXPECT_TRUE(std::isnan(r128.gain.trackPeak));
  // A gain that is not a number, an R128 gain of 99999 and a peak of 0 are each expected to set
  // nothing.
  const MusicTags junk = FromComments({"REPLAYGAIN_TRACK_GAIN=loud", "R128_TRACK_GAIN=99999", "REPLAYGAIN_TRACK_PEAK=0"});
  EXPECT_FALSE(junk.gain.any());
  EXPECT_TRUE(std::isnan(junk.gain.trackPeak));
}

TEST(Id3Tags, EveryVersionAndTextEncoding) {
  const struct {
    const char* name;
    int version;
    uint8_t encoding;
  } cases[] = {
      {"v2.2 Latin-1", 2, 0}, {"v2.3 UTF-16 with BOM", 3, 1}, {"v2.4 UTF-16BE", 4, 2}, {"v2.4 UTF-8", 4, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ID3v2.2 uses three-letter frame ids, while v2.3 and v2.4 use four-letter ones.
    const bool v2 = c.version == 2;
    const std::vector<uint8_t> tag = MakeId3v2(
        c.version,
        {{v2 ? "TT2" : "TIT2", c.encoding, {"Tide"}},
         {v2 ? "TP1" : "TPE1", c.encoding, {"Cy"}},
         {v2 ? "TAL" : "TALB", c.encoding, {"Shore"}},
         {v2 ? "TRK" : "TRCK", c.encoding, {"1/8"}},
         {v2 ? "TPA" : "TPOS", c.encoding, {"2/2"}},
         {v2 ? "TXX" : "TXXX", c.encoding, {"REPLAYGAIN_TRACK_GAIN", "-3.25 dB"}},
         {v2 ? "TXX" : "TXXX", c.encoding, {"replaygain_album_peak", "0.5"}}},
        64);
    int64_t taken = 0;
    const MusicTags t = FromId3(tag, &taken);
    // The count taken must cover the whole tag, so the next reader starts right after it.
    EXPECT_EQ(taken, static_cast<int64_t>(tag.size()));
    EXPECT_EQ(t.title, "Tide");
    EXPECT_EQ(t.artist, "Cy");
    EXPECT_EQ(t.album, "Shore");
    EXPECT_EQ(t.track, "1/8");
    EXPECT_EQ(t.disc, "2/2");
    EXPECT_DOUBLE_EQ(t.gain.trackGainDb, -3.25);
    EXPECT_DOUBLE_EQ(t.gain.albumPeak, 0.5);
  }
}

TEST(Id3Tags, Latin1BecomesUtf8AndV1FillsWhatV2LeavesOut) {
  // "\xE4" is Latin-1 (encoding 0), and the reader is expected to give it back as the two UTF-8
  // bytes C3 A4.
  std::vector<uint8_t> file = MakeId3v2(3, {{"TIT2", 0, {"Kr\xE4he"}}});
  file.resize(file.size() + 500, 0x55);  // stands for the audio
  // An ID3v1 block is the file's last 128 bytes: "TAG", then 30-byte fields for title at 3, artist
  // at 33 and album at 63. With byte 126 set, it is the v1.1 track number.
  uint8_t v1[128] = {'T', 'A', 'G'};
  // The title is not used, because the v2 title is already there.
  std::memcpy(v1 + 3, "Ignored", 7);
  std::memcpy(v1 + 33, "\xC9t\xE9", 3);
  std::memcpy(v1 + 63, "Vinyl", 5);
  v1[126] = 7;  // ID3v1.1 track
  file.insert(file.end(), v1, v1 + 128);
  const MusicTags t = FromId3(file);
  EXPECT_EQ(t.title, "Kr\xC3\xA4he");
  EXPECT_EQ(t.artist, "\xC3\x89t\xC3\xA9");
  EXPECT_EQ(t.album, "Vinyl");
  EXPECT_EQ(t.track, "7");
}

TEST(Id3Tags, DamagedOrMissingTagsReadNothing) {
  std::vector<uint8_t> truncated = MakeId3v2(3, {{"TIT2", 3, {"Long enough title"}}});
  // Dropping the last 5 bytes leaves the header's tag size reaching past the end of the file.
  truncated.resize(truncated.size() - 5);
  std::vector<uint8_t> frameTooLong = MakeId3v2(4, {{"TIT2", 3, {"x"}}});
  frameTooLong[10 + 7] = 0x7F;  // the frame's size runs past the tag
  // The cases are an empty file, a bare "ID3" marker, the two damaged tags, and 300 bytes with
  // neither an "ID3" header nor a "TAG" block.
  const std::vector<std::vector<uint8_t>> cases = {{}, {'I', 'D', '3'}, truncated, frameTooLong,
                                                   std::vector<uint8_t>(300, 0x5A)};
  for (const auto& file : cases) {
    const MusicTags t = FromId3(file);
    EXPECT_TRUE(t.empty());
  }
}

