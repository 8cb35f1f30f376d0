// FlacPlayer beyond the decoder contract (decoder_contract_test.cpp): what its Seek answers, its
// place among the loaders next to the Ogg loader, streams without a total, and tags.
#include "engine/decoders/flac_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/decoders/ogg_player.h"
#include "source_drain.h"
#include "support/codecs/flac_fixture.h"
#include "support/codecs/vorbis_fixture.h"

namespace {

// 50000 frames of 16-bit stereo, made once: the file, and the reference decode's samples, which
// the source delivers as they are.
const std::vector<uint8_t>& File() {
  static const std::vector<uint8_t> file = [] {
    FlacEncoding encoding;
    encoding.frames = 50000;
    encoding.tags = {"TITLE=Test tone"};
    return EncodeFlac(encoding);
  }();
  return file;
}
const std::vector<uint8_t>& Expected() {
  static const std::vector<uint8_t> expected = [] {
    const FlacReference ref = DecodeFlacReference(File());
    return AsBytes(std::vector<int16_t>(ref.samples.begin(), ref.samples.end()));
  }();
  return expected;
}

// Seek answers the new byte position; at or past the end it ends the source, and playback
// resumes from wherever the next seek puts it.
TEST(FlacPlayer, SeekAnswersTheBytePositionAndTheEndEndsTheSource) {
  IMvStream* stream = OpenMemoryStream(File().data(), static_cast<int64_t>(File().size()));
  SourceRef player(LoadFlac(stream));
  ASSERT_TRUE(player);
  for (int64_t frame : {int64_t{4097}, int64_t{0}, int64_t{49999}}) EXPECT_EQ(player->Seek(frame, kUnitFrames), frame * 4);
  EXPECT_EQ(player->Seek(123 * 4 + 3, kUnitBytes), 123 * 4);  // the frame holding the byte
  EXPECT_EQ(player->Seek(-7, kUnitFrames), 0);

  const int64_t length = player->GetLength(kUnitBytes);
  uint8_t buf[256];
  for (int64_t frame : {player->GetLength(kUnitFrames), player->GetLength(kUnitFrames) + 12345}) {
    player->SetStatus(1);
    EXPECT_EQ(player->Seek(frame, kUnitFrames), length);
    EXPECT_EQ(player->GetStatus(), 0);
    EXPECT_EQ(player->FillBuffer(buf, sizeof buf), 0);
  }
  // Milliseconds are not a seek unit of this source: frame 0.
  EXPECT_EQ(player->Seek(5000, kUnitMilliseconds), 0);
  player->SetStatus(1);
  EXPECT_EQ(FirstDifference(Drain(*player), Expected()), -1);
}

TEST(FlacPlayer, AStreamTheOggLoaderRejectedStillLoadsAsFlac) {
  IMvStream* stream = OpenMemoryStream(File().data(), static_cast<int64_t>(File().size()));
  ASSERT_EQ(LoadOgg(stream), nullptr);
  stream->Seek(0);
  SourceRef player(LoadFlac(stream));
  ASSERT_TRUE(player);
  EXPECT_EQ(FirstDifference(Drain(*player), Expected()), -1);
}

TEST(FlacPlayer, AnOggStreamIsLeftForTheOggLoader) {
  VorbisEncoding encoding;
  encoding.frames = 5000;
  const std::vector<uint8_t> ogg = EncodeVorbis(encoding);
  IMvStream* stream = OpenMemoryStream(ogg.data(), static_cast<int64_t>(ogg.size()));
  ASSERT_EQ(LoadFlac(stream), nullptr);
  stream->Seek(0);
  SourceRef player(LoadOgg(stream));
  ASSERT_TRUE(player);
  EXPECT_EQ(player->GetLength(kUnitFrames), 5000);
}


// ---- Without a total in STREAMINFO, when the tail does not tell the length ----

struct TailCase {
  const char* name;
  std::vector<uint8_t> (*make)(const std::vector<uint8_t>& file);
  bool measured;  // the length is still learned from the last frame
  bool broken = false;  // the data breaks before that length: said, and not looped over
};

std::vector<uint8_t> WithEnd(const std::vector<uint8_t>& file, size_t bytes, uint8_t value) {
  std::vector<uint8_t> b = file;
  std::fill(b.end() - static_cast<std::ptrdiff_t>(bytes), b.end(), value);
  return b;
}

const TailCase kTails[] = {
    {"tag_after_the_last_frame",
     [](const std::vector<uint8_t>& f) {
       std::vector<uint8_t> b = f;
       std::vector<uint8_t> tag(128, ' ');
       std::memcpy(tag.data(), "TAGA title", 10);
       b.insert(b.end(), tag.begin(), tag.end());
       return b;
     },
     true},
    {"last_frame_damaged_after_its_header", [](const std::vector<uint8_t>& f) { return WithEnd(f, 2000, 0x5A); },
     true, true},
    {"everything_near_the_end_overwritten", [](const std::vector<uint8_t>& f) { return WithEnd(f, 150000, 0); },
     false},
};

constexpr int64_t kNoTotalFrames = 88323;

class FlacNoTotalTail : public testing::TestWithParam<TailCase> {};

TEST_P(FlacNoTotalTail, PlaysToTheEndOfTheData) {
  FlacEncoding encoding;
  encoding.frames = kNoTotalFrames;
  encoding.writeTotal = false;
  encoding.tags = {"TITLE=Test tone"};
  const std::vector<uint8_t> bytes = GetParam().make(EncodeFlac(encoding));
  const FlacReference ref = DecodeFlacReference(bytes);
  const std::vector<uint8_t> expected = AsBytes(std::vector<int16_t>(ref.samples.begin(), ref.samples.end()));
  IMvStream* stream = OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()));
  SourceRef player(LoadFlac(stream));
  ASSERT_TRUE(player);
  const bool measured = GetParam().measured;
  EXPECT_EQ(player->GetLength(kUnitFrames), measured ? kNoTotalFrames : 0);
  EXPECT_GT(expected.size(), 100000u);
  EXPECT_EQ(player->IsSeekable(), measured ? 1 : 0);
  EXPECT_EQ(FirstDifference(Drain(*player), expected), -1);
  // A last frame that cannot be decoded up to the end of the file reads as cut off there: it is
  // said either way, never as the end.
  if (GetParam().broken) {
    ASSERT_NE(player->fault.load(), nullptr);
    EXPECT_TRUE(std::string(player->fault.load()) == kFaultDamaged || std::string(player->fault.load()) == kFaultEndedEarly);
  } else {
    EXPECT_EQ(player->fault.load(), nullptr);
  }
  // Looping goes back to the start all the same; data that breaks plays once and stops there.
  player->SetStatus(1);
  player->SetLoopMode(1);
  const auto twice = static_cast<int64_t>(2 * expected.size());
  EXPECT_EQ(FirstDifference(Drain(*player, twice), GetParam().broken ? expected : Cyclic(expected, twice)), -1);
}

INSTANTIATE_TEST_SUITE_P(Tails, FlacNoTotalTail, testing::ValuesIn(kTails),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// In Ogg the frames' headers are not looked for at the tail: without a total the stream plays
// unmeasured, all of it, and loops.
TEST(FlacPlayer, OggFlacWithoutATotalPlaysUnmeasured) {
  FlacEncoding encoding;
  encoding.frames = 30011;
  encoding.writeTotal = false;
  encoding.ogg = true;
  const std::vector<uint8_t> bytes = EncodeFlac(encoding);
  const FlacReference ref = DecodeFlacReference(bytes);
  ASSERT_TRUE(ref.ok);
  ASSERT_EQ(ref.totalSamples, 0u);
  const std::vector<uint8_t> expected = AsBytes(std::vector<int16_t>(ref.samples.begin(), ref.samples.end()));
  ASSERT_EQ(expected.size(), 30011u * 4);
  IMvStream* stream = OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()));
  SourceRef player(LoadFlac(stream));
  ASSERT_TRUE(player);
  EXPECT_EQ(player->GetLength(kUnitFrames), 0);
  EXPECT_EQ(player->IsSeekable(), 0);
  EXPECT_EQ(FirstDifference(Drain(*player), expected), -1);
  player->SetStatus(1);
  player->SetLoopMode(1);
  const auto twice = static_cast<int64_t>(2 * expected.size() + 333);
  EXPECT_EQ(FirstDifference(Drain(*player, twice), Cyclic(expected, twice)), -1);
}

// An ID3v1 tag (128 bytes, "TAG") after the last frame is not played, with or without an ID3v2
// tag in front; a seek near the end stops before it.
TEST(FlacPlayer, AnId3v1TagAtTheEndIsNotPlayed) {
  std::vector<uint8_t> v1(128, ' ');
  std::memcpy(v1.data(), "TAGTest tone", 12);
  for (bool id3v2 : {false, true}) {
    SCOPED_TRACE(id3v2 ? "behind ID3v2" : "native");
    std::vector<uint8_t> bytes = id3v2 ? Id3v2Tag(true, 500) : std::vector<uint8_t>();
    bytes.insert(bytes.end(), File().begin(), File().end());
    bytes.insert(bytes.end(), v1.begin(), v1.end());
    IMvStream* stream = OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()));
    SourceRef player(LoadFlac(stream));
    ASSERT_TRUE(player);
    EXPECT_EQ(FirstDifference(Drain(*player), Expected()), -1);
    player->SetStatus(1);
    const int64_t last = player->GetLength(kUnitFrames) - 100;
    player->Seek(last, kUnitFrames);
    EXPECT_EQ(FirstDifference(Drain(*player), Slice(Expected(), last * 4, 100 * 4)), -1);
  }
}

}  // namespace
