#include "engine/decoders/mv_music.h"

IMvMusic::IMvMusic() {
  dispose = [](IMvMusic* self) { delete self; };
}

IMvMusic::~IMvMusic() = default;

FillResult IMvMusic::Fill(uint8_t* buffer, int32_t bytes) {
  // A source stopped before the fill has not ended in it.
  const bool wasPlaying = status.load() != 0;
  FillResult result;
  result.bytes = FillBuffer(buffer, bytes);
  result.ended = wasPlaying && status.load() == 0;
  result.fault = result.ended ? fault.load() : nullptr;
  return result;
}

int64_t IMvMusic::GetLength(int32_t unit) { return Pcm().BytesToUnit(length.load(), unit); }
int64_t IMvMusic::GetPosition(int32_t unit) { return Pcm().BytesToUnit(position.load(), unit); }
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

StoredFormat IMvMusic::Stored() const {
  StoredFormat f;
  f.channels = channels.load();
  f.bits = bits.load();
  f.sampleRateHz = sampleRate.load();
  return f;
}
