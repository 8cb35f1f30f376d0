#include "engine/decoders/dumb_resample_guard.h"

#include <dlfcn.h>
#include <dumb.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

std::atomic<int64_t> voicesEnded{0};

// Ends the voice when its step is out of range: DUMB's resampler answers 0 frames for a
// resampler whose direction is 0, and the renderer then drops the voice as ended.
bool EndIfOutOfRange(DUMB_RESAMPLER* resampler, float delta) {
  if (!resampler || resampler->dir == 0) return false;  // DUMB answers 0 by itself
  // A voice with a pickup routine loops between start and end (or is still before its loop,
  // where the region is longer).
  const long loopFrames = resampler->pickup ? std::max(resampler->end - resampler->start, 1L) : 0;
  if (!DumbResampleGuard::OutOfRange(delta, loopFrames)) return false;
  resampler->dir = 0;
  voicesEnded.fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace

bool DumbResampleGuard::OutOfRange(double delta, long loopFrames) {
  // DUMB's own conversion: (int)(delta * 65536.0 + 0.5), truncating; NaN fails both tests.
  const double step = std::trunc(delta * 65536.0 + 0.5);
  if (!(step >= 1.0 && step < 2147483648.0) && !(step <= -1.0 && step > -2147483648.0)) return true;
  if (loopFrames <= 0) return false;
  return std::fabs(delta) > kMaxLoopSpansPerFrame * static_cast<double>(loopFrames);
}

int64_t DumbResampleGuard::VoicesEnded() { return voicesEnded.load(std::memory_order_relaxed); }

// The same dispatch as DUMB's: 8 and 16 bits have their own resamplers, anything else is 24.
extern "C" {

long dumb_resample_n_1_1(int n, DUMB_RESAMPLER* r, sample_t* dst, long size, float volume, float delta) {
  if (EndIfOutOfRange(r, delta)) return 0;
  if (n == 8) return dumb_resample_8_1_1(r, dst, size, volume, delta);
  if (n == 16) return dumb_resample_16_1_1(r, dst, size, volume, delta);
  return dumb_resample_1_1(r, dst, size, volume, delta);
}

long dumb_resample_n_1_2(int n, DUMB_RESAMPLER* r, sample_t* dst, long size, float left, float right, float delta) {
  if (EndIfOutOfRange(r, delta)) return 0;
  if (n == 8) return dumb_resample_8_1_2(r, dst, size, left, right, delta);
  if (n == 16) return dumb_resample_16_1_2(r, dst, size, left, right, delta);
  return dumb_resample_1_2(r, dst, size, left, right, delta);
}

long dumb_resample_n_2_1(int n, DUMB_RESAMPLER* r, sample_t* dst, long size, float left, float right, float delta) {
  if (EndIfOutOfRange(r, delta)) return 0;
  if (n == 8) return dumb_resample_8_2_1(r, dst, size, left, right, delta);
  if (n == 16) return dumb_resample_16_2_1(r, dst, size, left, right, delta);
  return dumb_resample_2_1(r, dst, size, left, right, delta);
}

long dumb_resample_n_2_2(int n, DUMB_RESAMPLER* r, sample_t* dst, long size, float left, float right, float delta) {
  if (EndIfOutOfRange(r, delta)) return 0;
  if (n == 8) return dumb_resample_8_2_2(r, dst, size, left, right, delta);
  if (n == 16) return dumb_resample_16_2_2(r, dst, size, left, right, delta);
  return dumb_resample_2_2(r, dst, size, left, right, delta);
}

}  // extern "C"

bool DumbResampleGuard::Active() {
  // The name resolves, program first, to the definition DUMB's calls reach.
  static const bool active = dlsym(RTLD_DEFAULT, "dumb_resample_n_1_1") == reinterpret_cast<void*>(&dumb_resample_n_1_1);
  return active;
}
