#include "engine/decoders/mv_music.h"

IMvMusic::IMvMusic() {
  dispose = [](IMvMusic* self) { delete self; };
}

IMvMusic::~IMvMusic() = default;

int32_t IMvMusic::FrameBytes() const { return (bits.load() / 8) * channels.load(); }

int64_t IMvMusic::BytesToUnit(int64_t bytes, int32_t unit) const {
  const int32_t frameBytes = FrameBytes();
  switch (unit) {
    case kUnitBytes:
      return bytes;
    case kUnitFrames:
      return frameBytes > 0 ? bytes / frameBytes : 0;
    case kUnitMilliseconds: {
      // Evaluated in double precision, so whole seconds come out exact (176400 B -> 1000 ms).
      const double bytesPerMs = sampleRate.load() * 0.001 * frameBytes;
      return bytesPerMs > 0.0 ? static_cast<int64_t>(bytes / bytesPerMs) : 0;
    }
    default:
      return 0;
  }
}

int64_t IMvMusic::SeekTargetToFrame(int64_t target, int32_t unit) const {
  if (unit == kUnitFrames) return target;
  const int32_t frameBytes = FrameBytes();
  return unit == kUnitBytes && frameBytes > 0 ? target / frameBytes : 0;
}

int64_t IMvMusic::GetLength(int32_t unit) { return BytesToUnit(length.load(), unit); }
int64_t IMvMusic::GetPosition(int32_t unit) { return BytesToUnit(position.load(), unit); }
int32_t IMvMusic::GetStatus() { return status.load(); }
void IMvMusic::SetStatus(int32_t value) { status.store(value); }
int32_t IMvMusic::GetChannels() { return channels.load(); }
int32_t IMvMusic::GetBits() { return bits.load(); }
int32_t IMvMusic::GetSampleRate() { return sampleRate.load(); }
int32_t IMvMusic::GetLoopMode() { return loopMode.load(); }
void IMvMusic::SetLoopMode(int32_t mode) { loopMode.store(mode); }
int32_t IMvMusic::IsSeekable() { return seekable.load(); }
void IMvMusic::Retain() { refCount.fetch_add(1); }
void IMvMusic::Release() {
  if (refCount.fetch_sub(1) - 1 <= 0 && dispose) dispose(this);
}
int32_t IMvMusic::GetRefCount() { return refCount.load(); }
