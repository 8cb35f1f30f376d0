// OggPlayer beyond the decoder contract (decoder_contract_test.cpp): its diagnostic lines, what
// its Seek answers (0, or the library's error with nothing moved), and the length of a file cut
// short.
#include "engine/decoders/ogg_player.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <string>
#include <vector>

#include "engine/core/debug_log.h"
#include "source_drain.h"
#include "support/codecs/vorbis_fixture.h"

namespace {

// 60001 frames of stereo, delivered as ov_read's 16-bit samples.
struct Stereo16 {
  std::vector<uint8_t> file;
  std::vector<uint8_t> expected;
};

const Stereo16& Fixture() {
  static const Stereo16 fixture = [] {
    VorbisEncoding encoding;
    encoding.frames = 60001;
    encoding.tags = {"TITLE=Test tone"};
    Stereo16 f;
    f.file = EncodeVorbis(encoding);
    f.expected = AsBytes(DecodeVorbisReference(f.file).samples);
    return f;
  }();
  return fixture;
}

SourceRef Load(const std::vector<uint8_t>& bytes) {
  return SourceRef(LoadOgg(OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()))));
}

TEST(OggPlayer, LoaderReportsTheLengthInBytes) {
  const Stereo16& fx = Fixture();
  IMvStream* stream = OpenMemoryStream(fx.file.data(), static_cast<int64_t>(fx.file.size()));
  Mv_SetVerbose(1);
  testing::internal::CaptureStdout();
  MvRef<OggPlayer> p = LoadOgg(stream);
  const std::string log = testing::internal::GetCapturedStdout();
  Mv_SetVerbose(0);
  SourceRef player(std::move(p));
  ASSERT_TRUE(player);
  EXPECT_NE(log.find("MvAudio: OGG Loader...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("MvAudio: OGG accepted! samples=240004\nMvAudio: channels=2\nMvAudio: freq=44100\n"),
            std::string::npos)
      << log;
}

// A seek answers the new position and makes the source deliver again, also after it ended;
// milliseconds are not a seek unit of this source (frame 0).
TEST(OggPlayer, ASeekAnswersThePositionAndRestartsTheSource) {
  SourceRef player = Load(Fixture().file);
  ASSERT_TRUE(player);
  EXPECT_EQ(player->Seek(88200, kUnitBytes), 88200);
  EXPECT_EQ(player->GetPosition(kUnitFrames), 22050);
  EXPECT_EQ(player->GetPosition(kUnitBytes), 88200);
  Drain(*player);
  ASSERT_EQ(player->GetStatus(), 0);
  EXPECT_EQ(player->Seek(777, kUnitFrames), 777 * 4);
  EXPECT_EQ(player->GetStatus(), 1);
  Drain(*player);
  EXPECT_EQ(player->Seek(1000, kUnitMilliseconds), 0);
  EXPECT_EQ(player->GetStatus(), 1);
  EXPECT_EQ(player->GetPosition(kUnitBytes), 0);
}

TEST(OggPlayer, AFailedSeekKeepsThePositionAndTheDataAndAnswersThePosition) {
  const Stereo16& fx = Fixture();
  SourceRef player = Load(fx.file);
  ASSERT_TRUE(player);
  const std::vector<uint8_t> head = Drain(*player, 10001 * 4 + 3);
  ASSERT_EQ(FirstDifference(head, Slice(fx.expected, 0, static_cast<int64_t>(head.size()))), -1);
  for (int64_t bad : {int64_t{-5}, player->GetLength(kUnitFrames) + 100000}) {
    SCOPED_TRACE("target " + std::to_string(bad));
    EXPECT_EQ(player->Seek(bad, kUnitFrames), static_cast<int64_t>(head.size()));
    EXPECT_EQ(player->GetPosition(kUnitBytes), static_cast<int64_t>(head.size()));
  }
  const std::vector<uint8_t> rest = Drain(*player);
  EXPECT_EQ(FirstDifference(rest, Slice(fx.expected, static_cast<int64_t>(head.size()),
                                        static_cast<int64_t>(fx.expected.size()))),
            -1);
}

// A file cut short is as long as the library says its pages hold, and plays all of it.
TEST(OggPlayer, ACutFileIsAsLongAsItsPagesHold) {
  const Stereo16& fx = Fixture();
  const int64_t size = static_cast<int64_t>(fx.file.size());
  for (int64_t cut : {size / 4, size / 2 + 17, size - 300}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::vector<uint8_t> bytes = Slice(fx.file, 0, cut);
    SourceRef player = Load(bytes);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->GetLength(kUnitFrames), DecodeVorbisReference(bytes).pcmTotal);
    EXPECT_EQ(static_cast<int64_t>(Drain(*player).size()), player->GetLength(kUnitBytes));
  }
}

}  // namespace
