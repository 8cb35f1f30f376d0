// FlacPlayer beyond the decoder contract (decoder_contract_test.cpp): what its Seek answers, and
// its place among the loaders next to the Ogg loader.
#include "engine/decoders/flac_player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/decoders/ogg_player.h"
#include "source_drain.h"
#include "support/codecs/flac_fixture.h"
#include "support/codecs/vorbis_fixture.h"

namespace {

// 16-bit stereo, delivered as stored: the expected bytes are the reference decode's samples.
struct Stereo16 {
  std::vector<uint8_t> file;
  std::vector<uint8_t> expected;
};

const Stereo16& Fixture() {
  static const Stereo16 fixture = [] {
    FlacEncoding encoding;
    encoding.frames = 50000;
    encoding.tags = {"TITLE=Test tone"};
    Stereo16 f;
    f.file = EncodeFlac(encoding);
    const FlacReference ref = DecodeFlacReference(f.file);
    f.expected = AsBytes(std::vector<int16_t>(ref.samples.begin(), ref.samples.end()));
    return f;
  }();
  return fixture;
}

// Seek answers the new byte position; at or past the end it ends the source, and playback
// resumes from wherever the next seek puts it.
TEST(FlacPlayer, SeekAnswersTheBytePositionAndTheEndEndsTheSource) {
  const Stereo16& fx = Fixture();
  IMvStream* stream = OpenMemoryStream(fx.file.data(), static_cast<int64_t>(fx.file.size()));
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
  EXPECT_EQ(FirstDifference(Drain(*player), fx.expected), -1);
}

TEST(FlacPlayer, AStreamTheOggLoaderRejectedStillLoadsAsFlac) {
  const Stereo16& fx = Fixture();
  IMvStream* stream = OpenMemoryStream(fx.file.data(), static_cast<int64_t>(fx.file.size()));
  ASSERT_EQ(LoadOgg(stream), nullptr);
  stream->Seek(0);
  SourceRef player(LoadFlac(stream));
  ASSERT_TRUE(player);
  EXPECT_EQ(FirstDifference(Drain(*player), fx.expected), -1);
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

}  // namespace
