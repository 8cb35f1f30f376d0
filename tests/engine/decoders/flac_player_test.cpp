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

}  // namespace
