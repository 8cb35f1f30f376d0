// OpusPlayer beyond the decoder contract (decoder_contract_test.cpp): the output gain of the
// header is applied, the pre-skip is not played, and seeks within the first 80 ms (where
// libopusfile decodes from the start) deliver the straight decode bit for bit.
#include "engine/decoders/opus_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "source_drain.h"
#include "support/codecs/opus_fixture.h"

namespace {

std::vector<uint8_t> Encode(int gainQ8) {
  OpusEncoding e;
  e.links[0].frames = 24001;
  e.headerGainQ8 = gainQ8;
  return EncodeOpus(e);
}

std::vector<float> Floats(const std::vector<uint8_t>& bytes) {
  std::vector<float> f(bytes.size() / 4);
  std::memcpy(f.data(), bytes.data(), f.size() * 4);
  return f;
}

SourceRef Load(const std::vector<uint8_t>& bytes) {
  return SourceRef(LoadOpus(OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()))));
}

// The same packets behind a header that says -6 dB play at half the amplitude (10^(-6/20)), and
// every input frame plays, no more: the encoder's pre-skip is not heard.
TEST(OpusPlayer, PlaysTheHeaderGainAndNotThePreSkip) {
  const std::vector<uint8_t> plain = Encode(0);
  const std::vector<uint8_t> quieter = Encode(-6 * 256);
  SourceRef a = Load(plain);
  SourceRef b = Load(quieter);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->GetLength(kUnitFrames), 24001);
  EXPECT_EQ(b->GetLength(kUnitFrames), 24001);
  const std::vector<float> loud = Floats(Drain(*a));
  const std::vector<float> soft = Floats(Drain(*b));
  ASSERT_EQ(loud.size(), soft.size());
  ASSERT_EQ(loud.size(), 24001u * 2);
  const double factor = std::pow(10.0, -6.0 / 20.0);
  double peak = 0;
  for (size_t i = 0; i < loud.size(); ++i) {
    ASSERT_NEAR(soft[i], loud[i] * factor, 1e-5) << "sample " << i;
    peak = std::max(peak, std::fabs(static_cast<double>(loud[i])));
  }
  EXPECT_GT(peak, 0.3);  // the comparison was of music, not of silence
}

TEST(OpusPlayer, SeeksWithinTheFirst80MillisecondsAreExact) {
  const std::vector<uint8_t> file = Encode(0);
  SourceRef player = Load(file);
  ASSERT_TRUE(player);
  const std::vector<uint8_t> whole = Drain(*player);
  for (int64_t n : {int64_t{1}, int64_t{959}, int64_t{960}, int64_t{2881}, int64_t{3839}, int64_t{17}}) {
    SCOPED_TRACE("target frame " + std::to_string(n));
    EXPECT_EQ(player->Seek(n, kUnitFrames), n * 8);  // the byte position it leaves
    EXPECT_EQ(player->GetPosition(kUnitFrames), n);
    const std::vector<uint8_t> got = Drain(*player, 2000 * 8);
    EXPECT_EQ(FirstDifference(got, Slice(whole, n * 8, 2000 * 8)), -1);
  }
}

}  // namespace

namespace {

// A last page whose granule position claims 2^62 (or any number the bytes cannot hold) is a
// header that overstates the length: the file plays whole, as the honest one does, the
// length becomes what decoded, and nothing is called damage. (Under UBSan an overflow in the
// length's arithmetic aborts.)
TEST(OpusPlayer, ALastPageThatOverstatesTheLengthPlaysWhatIsThere) {
  const std::vector<uint8_t> honest = Encode(0);
  const std::vector<uint8_t> want = Drain(*Load(honest));
  for (const int64_t granule : {int64_t{1} << 62, INT64_MAX, int64_t{48000} * 3600 * 24 * 365}) {
    SCOPED_TRACE(granule);
    const std::vector<uint8_t> crafted = WithLastGranule(honest, granule);
    ASSERT_NE(crafted, honest);
    SourceRef player = Load(crafted);
    if (!player) continue;  // refused whole is sound too; what matters is no overflow
    EXPECT_GE(player->GetLength(kUnitFrames), 0);
    const std::vector<uint8_t> got = Drain(*player);
    // Every frame of the honest file, then at most the padding of the last packet (which only
    // the honest granule position trims).
    ASSERT_GE(got.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
    EXPECT_LE(got.size() - want.size(), 5760u * 2 * sizeof(float));
    EXPECT_EQ(player->fault.load(), nullptr);
    EXPECT_EQ(player->GetLength(kUnitBytes), static_cast<int64_t>(got.size()));
  }
}

}  // namespace
