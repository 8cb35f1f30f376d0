// StagedSource's fill and seek over a codec whose every frame says where it stands (frame i
// holds the 16-bit value i) and whose seeks can be made to fail: what every block decoder gets.
#include "engine/decoders/staged_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "engine/decoders/mv_ref.h"

namespace {

// The ramp is 1000 mono 16-bit frames, so 2000 bytes in all, decoded in blocks of 100 frames; a
// byte offset is always twice the frame number.
constexpr int64_t kTotal = 1000;
constexpr int64_t kBlockFrames = 100;

// A StagedSource over the Ramp codec below, built ready to play; tests reach into `ramp` to refuse
// seek targets or switch off clamping between calls.
class RampSource final : public StagedSource {
 public:
  struct Ramp final : Codec {
    StagedBlock block;
    int64_t next = 0;
    std::set<int64_t> refused;  // MoveTo fails for these, leaving the decoder elsewhere
    bool clamps = true;

    // Decodes up to 100 frames starting at `next`, each holding its own frame number, and returns
    // false once `next` reaches 1000. For example, next 900 gives 100 frames and leaves next at
    // 1000, and the call after that stages nothing.
    bool DecodeBlock() override {
      block.Clear();
      const int64_t n = std::min(kBlockFrames, kTotal - next);
      if (n <= 0) return false;
      auto* out = reinterpret_cast<uint16_t*>(block.data());
      for (int64_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(next + i);
      next += n;
      block.Staged(n * 2);
      return true;
    }
    // Rewind goes through MoveTo, so putting 0 in `refused` would make rewinds fail as well.
    bool Rewind() override { return MoveTo(0); }
    StagedBlock& Block() override { return block; }
    int64_t TotalFrames() const override { return kTotal; }
    int64_t DecodedFrames() const override { return next; }
    bool MoveTo(int64_t frame) override {
      if (refused.count(frame) != 0) {
        next = 777;  // a failed seek that moved the decoder anyway
        return false;
      }
      next = frame;
      return true;
    }
    // Ignores its argument and always jumps to the last frame.
    void SkipToEnd(int64_t) override { next = kTotal; }
    bool ClampsTargets() const override { return clamps; }
  };

  RampSource() {
    // One block holds 100 frames of two bytes each, which is exactly what DecodeBlock writes
    // through its uint16_t pointer.
    ramp.block.Allocate(static_cast<size_t>(kBlockFrames * 2));
    Attach(ramp);
    sampleRate = 44100;
    channels = 1;
    bits = 16;
    Ready(kTotal);
  }

  Ramp ramp;

 private:
  // A private destructor rules out stack instances and direct delete, so every test holds the
  // source through MvRef.
  ~RampSource() override = default;
};

// The frame values in `bytes` fill bytes starting at byte `from` of the ramp.
std::vector<uint8_t> RampBytes(int64_t from, int64_t bytes) {
  // Builds the whole 2000-byte ramp with memcpy in native byte order, the same way DecodeBlock
  // stores it, then slices. RampBytes(333, 41) starts on the second byte of frame 166.
  std::vector<uint8_t> all(static_cast<size_t>(kTotal * 2));
  for (int64_t i = 0; i < kTotal; ++i) {
    const auto v = static_cast<uint16_t>(i);
    std::memcpy(&all[static_cast<size_t>(2 * i)], &v, 2);
  }
  return {all.begin() + from, all.begin() + from + bytes};
}

// Makes a single Fill call and trims the buffer to the bytes reported; a negative count gives an
// empty result.
std::vector<uint8_t> Take(IMvMusic& source, int32_t bytes, FillResult* result = nullptr) {
  std::vector<uint8_t> out(static_cast<size_t>(bytes));
  const FillResult r = source.Fill(out.data(), bytes);
  out.resize(static_cast<size_t>(std::max(r.bytes, 0)));
  if (result) *result = r;
  return out;
}

TEST(StagedSource, AFailedSeekGoesBackToWherePlaybackWasInsideAFrame) {
  MvRef<RampSource> source(new RampSource());
  ASSERT_EQ(Take(*source, 333), RampBytes(0, 333));  // 166 frames and a byte
  source->ramp.refused = {500};
  // The refused seek answers the byte position from before the call, 333, which is in the middle
  // of a frame.
  EXPECT_EQ(source->Seek(500, kUnitFrames), 333);
  EXPECT_EQ(source->GetPosition(kUnitBytes), 333);
  EXPECT_EQ(Take(*source, 41), RampBytes(333, 41)) << "the bytes that were next before the seek";
  EXPECT_EQ(source->GetPosition(kUnitBytes), 374);
}

TEST(StagedSource, ASeekThatCannotGoBackEitherEndsTheData) {
  MvRef<RampSource> source(new RampSource());
  ASSERT_EQ(Take(*source, 400).size(), 400u);
  // 400 bytes is frame 200, so the way back is refused too, and the source can only end.
  source->ramp.refused = {500, 200};
  EXPECT_EQ(source->Seek(500, kUnitFrames), 400);
  FillResult r;
  EXPECT_TRUE(Take(*source, 64, &r).empty()) << "nowhere sensible to continue";
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.fault, nullptr);
}

TEST(StagedSource, TargetsOutsideTheDataClampOrFailAsTheCodecSays) {
  MvRef<RampSource> source(new RampSource());
  ASSERT_EQ(Take(*source, 100).size(), 100u);
  // With clamping on, -3 lands on frame 0 and 1005 lands on the end (2000 bytes), where the status
  // drops to 0.
  EXPECT_EQ(source->Seek(-3, kUnitFrames), 0);
  EXPECT_EQ(source->GetStatus(), 1);
  EXPECT_EQ(source->Seek(kTotal + 5, kUnitFrames), kTotal * 2);
  EXPECT_EQ(source->GetStatus(), 0) << "at the end the source ends";
  EXPECT_EQ(source->Seek(10, kUnitFrames), 20);
  EXPECT_EQ(source->GetStatus(), 1) << "a seek that lands delivers again";
  EXPECT_EQ(Take(*source, 6), RampBytes(20, 6));

  source->ramp.clamps = false;
  for (const int64_t outside : {int64_t{-3}, kTotal + 5}) {
    // With clamping off, both targets are refused and the position stays at 26, which is the 20
    // bytes the seek landed on plus the 6 taken after it.
    EXPECT_EQ(source->Seek(outside, kUnitFrames), 26);
    EXPECT_EQ(source->GetStatus(), 1);
  }
  EXPECT_EQ(Take(*source, 10), RampBytes(26, 10)) << "a refused target leaves the data as it was";
}

TEST(StagedSource, AFailedSeekAfterTheEndLeavesTheSourceAtTheStart) {
  MvRef<RampSource> source(new RampSource());
  FillResult r;
  ASSERT_EQ(Take(*source, kTotal * 2 + 10, &r).size(), static_cast<size_t>(kTotal * 2));
  ASSERT_TRUE(r.ended);
  source->ramp.refused = {300};
  // The source ended after 2000 bytes; status is forced back to 1 so that the refused seek has
  // something to fall back from.
  source->SetStatus(1);
  source->Seek(300, kUnitFrames);
  EXPECT_EQ(Take(*source, 8), RampBytes(0, 8)) << "the rewind that was pending";
}

}  // namespace
