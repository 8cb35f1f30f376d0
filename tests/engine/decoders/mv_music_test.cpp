/*
 * Tests what the IMvMusic base class does on its own, through a subclass whose FillBuffer and Seek
 * do nothing. The cases cover converting a byte length and position into frames and milliseconds,
 * the truncating frame size, reference counting that ends in disposal, and the plain accessors.
 * Each test creates its source with new and ends with a Retain/Release pair. That pair drops the
 * count back to zero, and the base then deletes the source.
 */
#include "engine/decoders/mv_music.h"

#include <gtest/gtest.h>

namespace {

// The smallest concrete source: the base class under test does everything else.
class FakeSource final : public IMvMusic {
 public:
  int32_t FillBuffer(uint8_t*, int32_t) override { return 0; }
  int64_t Seek(int64_t, int32_t) override { return 0; }
  // disposed counts destructor runs, and routed records which source Dispose was handed.
  static int disposed;
  static IMvMusic* routed;
  static void Dispose(IMvMusic* self) {
    routed = self;
    delete static_cast<FakeSource*>(self);
  }

 private:
  // Because the destructor is private, only the static Dispose or the base's own release path can
  // delete a FakeSource.
  ~FakeSource() override { ++disposed; }
};
int FakeSource::disposed = 0;
IMvMusic* FakeSource::routed = nullptr;

// bytes is set as both length and position, so GetLength and GetPosition are checked against the
// same expected value.
struct UnitCase {
  int32_t rate, channels, bits;
  int64_t bytes;
  int32_t unit;
  int64_t expected;
};

// Frames are bytes / (channels × (bits / 8)) and milliseconds are truncated. For example, 176399
// bytes at 4 bytes a frame gives 44099 frames and 999.99… ms, which becomes 999. The 2^31-byte
// rows need 64-bit arithmetic. The 4-bit row gives a frame size of 2 × (4 / 8) = 0.
const UnitCase kUnitCases[] = {
    {44100, 2, 16, 176400, kUnitBytes, 176400},
    {44100, 2, 16, 176400, kUnitFrames, 44100},
    {44100, 2, 16, 176400, kUnitMilliseconds, 1000},  // exact in double precision
    {44100, 2, 16, 176399, kUnitMilliseconds, 999},   // truncated
    {44100, 2, 16, 176399, kUnitFrames, 44099},       // partial frame dropped
    {8000, 1, 8, 8000, kUnitMilliseconds, 1000},
    {48000, 2, 32, 384000, kUnitMilliseconds, 1000},
    {22050, 1, 16, 441, kUnitMilliseconds, 10},
    // 3 h 23 min of CD audio: more than 2^31 bytes.
    {44100, 2, 16, int64_t{44100} * 4 * 12180, kUnitFrames, int64_t{44100} * 12180},
    {44100, 2, 16, int64_t{44100} * 4 * 12180, kUnitMilliseconds, 12180000},
    // 10 h of 48 kHz stereo float.
    {48000, 2, 32, int64_t{48000} * 8 * 36000, kUnitMilliseconds, 36000000},
    // Units the base does not define.
    {44100, 2, 16, 176400, 3, 0},
    {44100, 2, 16, 176400, kUnitRow, 0},
    {44100, 2, 16, 176400, kUnitOrder, 0},
    {44100, 2, 16, 176400, -1, 0},
    // A frame size of 0 converts to 0 rather than dividing by it.
    {44100, 2, 4, 1000, kUnitFrames, 0},
    {44100, 0, 16, 1000, kUnitMilliseconds, 0},
    {0, 2, 16, 1000, kUnitMilliseconds, 0},
};

TEST(IMvMusic, LengthAndPositionConvertToUnits) {
  for (const UnitCase& c : kUnitCases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.channels << " ch " << c.bits << " bit, "
                                    << c.bytes << " bytes, unit " << c.unit);
    auto* s = new FakeSource;
    s->sampleRate = c.rate;
    s->channels = c.channels;
    s->bits = c.bits;
    s->length = c.bytes;
    s->position = c.bytes;
    EXPECT_EQ(s->GetLength(c.unit), c.expected);
    EXPECT_EQ(s->GetPosition(c.unit), c.expected);
    s->Retain();
    s->Release();
  }
}

TEST(IMvMusic, FrameBytesTruncates) {
  auto* s = new FakeSource;
  s->channels = 2;
  s->bits = 12;
  // The size per sample is truncated before the channels multiply: 12 / 8 = 1 byte, × 2 = 2, not
  // the 3 that 2 × 12 / 8 would give. 24 bits over 6 channels gives 3 × 6 = 18.
  EXPECT_EQ(s->Pcm().FrameBytes(), 2);
  s->bits = 24;
  s->channels = 6;
  EXPECT_EQ(s->Pcm().FrameBytes(), 18);
  s->Retain();
  s->Release();
}

TEST(IMvMusic, LastReleaseCallsTheDisposalRoutine) {
  FakeSource::disposed = 0;
  auto* s = new FakeSource;
  // A new source starts at count 0. Only the Release that takes it from 1 back down disposes of
  // it.
  EXPECT_EQ(s->GetRefCount(), 0);
  s->Retain();
  EXPECT_EQ(s->GetRefCount(), 1);
  s->Retain();
  s->Release();
  EXPECT_EQ(FakeSource::disposed, 0);
  EXPECT_EQ(s->GetRefCount(), 1);
  s->Release();
  EXPECT_EQ(FakeSource::disposed, 1);
}

TEST(IMvMusic, ReleaseGoesThroughTheSourcesOwnDisposalRoutine) {
  FakeSource::disposed = 0;
  FakeSource::routed = nullptr;
  auto* s = new FakeSource;
  // With dispose set, Release hands the source to that routine rather than deleting it itself.
  s->dispose = &FakeSource::Dispose;
  s->Release();  // count 0 -> -1: "0 or below" disposes too
  EXPECT_EQ(FakeSource::routed, s);
  EXPECT_EQ(FakeSource::disposed, 1);
}

TEST(IMvMusic, AccessorsReadAndWriteTheFields) {
  auto* s = new FakeSource;
  s->sampleRate = 32000;
  s->channels = 1;
  s->bits = 8;
  EXPECT_EQ(s->GetSampleRate(), 32000);
  EXPECT_EQ(s->GetChannels(), 1);
  EXPECT_EQ(s->GetBits(), 8);
  // A fresh source reports not seekable and status 0.
  EXPECT_EQ(s->IsSeekable(), 0);
  EXPECT_EQ(s->GetStatus(), 0);
  s->SetStatus(1);
  EXPECT_EQ(s->status.load(), 1);
  s->SetLoopMode(3);
  EXPECT_EQ(s->GetLoopMode(), 3);
  s->Retain();
  s->Release();
}

}  // namespace
