#include "engine/mix/mv_sound.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/core/debug_log.h"

namespace {

// The loop region [start, end) as the fills use it. A region that is empty, starts outside the
// data, or that the position has already passed stands for the whole sound; its end may lie
// past the data (the fill then wraps to 0 at the end of the data).
struct Region {
  int64_t start;
  int64_t end;
};

Region LoopRegion(int64_t start, int64_t count, int64_t length, int64_t position) {
  if (count <= 0 || start < 0 || start >= length || count > std::numeric_limits<int64_t>::max() - start ||
      position >= start + count) {
    return {0, length};
  }
  return {start, start + count};
}

void Copy(uint8_t* to, const uint8_t* from, int64_t bytes) {
  if (bytes > 0) std::memcpy(to, from, static_cast<size_t>(bytes));
}

}  // namespace

IMvSound::~IMvSound() {
  DebugLog("~IMvSound");
  data = nullptr;
  // owner_ goes after this body: nothing reads the data any more.
}

int32_t IMvSound::FillBuffer(uint8_t* buffer, int32_t n) {
  if (!buffer || n <= 0) return 0;
  return rateStep.load() < 0.0 ? FillBackward(buffer, n) : FillForward(buffer, n);
}

int32_t IMvSound::FillForward(uint8_t* dest, int32_t request) {
  const int64_t size = data ? length.load() : 0;
  const int32_t mode = loopMode.load();
  int64_t n = request;
  int64_t total = 0;
  if (size <= 0) {
    if (mode == 0) status.store(0);
    return 0;
  }
  while (n > 0) {
    int64_t pos = std::max<int64_t>(position.load(), 0);
    if (pos > size) {
      if (mode == 0) {
        status.store(0);
        break;
      }
      pos = LoopRegion(loopStart.load(), loopLength.load(), size, 0).start;
    }
    if (mode == 1) {
      const Region region = LoopRegion(loopStart.load(), loopLength.load(), size, pos);
      if (region.end <= size && pos + n >= region.end) {
        const int64_t bytes = region.end - pos;  // >= 0; 0 only at the very end of the sound
        Copy(dest, data + pos, bytes);
        position.store(region.start);
        total += bytes;
        dest += bytes;
        n -= bytes;
        continue;
      }
    }
    if (pos + n < size) {
      Copy(dest, data + pos, n);
      position.store(rateStep.load() > 0.0 ? pos + n : pos);
      total += n;
      break;
    }
    // The request reaches the end of the data.
    const int64_t bytes = size - pos;
    Copy(dest, data + pos, bytes);
    position.store(0);
    total += bytes;
    dest += bytes;
    n -= bytes;
    if (mode == 0) {
      status.store(0);
      break;
    }
  }
  return static_cast<int32_t>(total);
}

int32_t IMvSound::FillBackward(uint8_t* dest, int32_t request) {
  const int64_t size = data ? length.load() : 0;
  const int32_t mode = loopMode.load();
  if (size <= 0) {
    if (mode == 0) status.store(0);
    return 0;
  }
  // Where a backward read wraps to when looping: the end of the loop region, within the data.
  const Region region = LoopRegion(loopStart.load(), loopLength.load(), size, 0);
  const int64_t wrapTo = std::min(region.end, size);
  int64_t pos = std::max<int64_t>(position.load(), 0);
  if (pos > size) {
    if (mode == 0) {
      status.store(0);
      return 0;
    }
    pos = wrapTo;
  }
  // The destination is played from its end toward its start, so it is filled from the end: the
  // block just below the position first, then (looping) the block below the end of the loop.
  int64_t remaining = request;
  while (remaining > 0) {
    const int64_t bytes = std::min(remaining, pos);
    Copy(dest + remaining - bytes, data + pos - bytes, bytes);
    remaining -= bytes;
    pos -= bytes;
    if (remaining == 0) break;
    if (mode == 0) {
      status.store(0);  // reached the start of the sound
      break;
    }
    pos = wrapTo;
  }
  const int64_t delivered = request - remaining;
  if (remaining > 0 && delivered > 0) std::memmove(dest, dest + remaining, static_cast<size_t>(delivered));
  position.store(pos);
  return static_cast<int32_t>(delivered);
}

int64_t IMvSound::Seek(int64_t frame, int32_t) {
  if (frame < 0) frame = 0;
  const int64_t target = Pcm().FramesToBytes(frame);
  position.store(target);
  if (target <= length.load()) return target;
  if (loopMode.load() != 0) {
    const int64_t start = loopStart.load();
    position.store(start);
    return start;
  }
  status.store(0);
  return target;
}

MvRef<IMvSound> Mv_CreateSound(int32_t channelCount, int32_t bitCount, int32_t rate, int64_t lengthBytes,
                               const void* pcm, int32_t flags, std::shared_ptr<const void> owner) {
  DebugLog("Mv_CreateSound ", lengthBytes);
  MvRef<IMvSound> sound(new IMvSound);
  sound->dispose = [](IMvMusic* self) { Mv_FreeSound(static_cast<IMvSound*>(self)); };
  sound->channels.store(channelCount);
  sound->bits.store(bitCount);
  sound->sampleRate.store(rate);
  sound->data = static_cast<const uint8_t*>(pcm);
  sound->owner_ = std::move(owner);
  sound->length.store(pcm && lengthBytes > 0 ? lengthBytes : 0);
  sound->status.store(0);
  sound->SetStatus(0);
  if (flags & 1) sound->loopMode.store(1);
  return sound;
}

void Mv_FreeSound(IMvSound* sound) { delete sound; }
