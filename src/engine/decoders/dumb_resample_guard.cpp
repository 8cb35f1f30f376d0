#include "engine/decoders/dumb_resample_guard.h"

#include <dlfcn.h>
#include <dumb.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

std::atomic<int64_t> voicesEnded{0};
// The same count for the calling thread only: the self-test must see its own render's voice
// ended, not one of a module playing elsewhere at the same time.
thread_local int64_t voicesEndedHere = 0;

// A 303-byte IT module: one looped two-frame sample at 600 kHz on a one-frame loop, with the
// fastest pitch slide up from its first row. Within a few thousand output frames its step spans
// the loop more than kMaxLoopSpansPerFrame times, so a guard in effect ends the voice.
constexpr uint8_t kRunawayProbe[] = {
    0x49, 0x4D, 0x50, 0x4D, 0x6D, 0x76, 0x20, 0x74, 0x65, 0x73, 0x74, 0x20, 0x73, 0x6F, 0x6E, 0x67,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x10,
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x14, 0x02, 0x14, 0x02, 0x09, 0x00, 0x00, 0x00,
    0x80, 0x30, 0x0F, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40,
    0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40,
    0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40,
    0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40,
    0x00, 0xC9, 0x00, 0x00, 0x00, 0x19, 0x01, 0x00, 0x00, 0x49, 0x4D, 0x50, 0x53, 0x73, 0x61, 0x6D,
    0x70, 0x6C, 0x65, 0x2E, 0x72, 0x61, 0x77, 0x00, 0x00, 0x00, 0x40, 0x11, 0x40, 0x73, 0x61, 0x6D,
    0x70, 0x6C, 0x65, 0x20, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x20, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0xC0, 0x27, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x2D, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x81, 0x0B, 0x3C, 0x01, 0x06, 0xDF, 0x00, 0x81, 0x08, 0x06, 0xDF, 0x00, 0x28, 0xD8,
};
// Output frames the self-test renders at most: the probe's voice is ended within the second
// block of 1024.
constexpr long kProbeFrames = 16 * 1024;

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
  ++voicesEndedHere;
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

bool DumbResampleGuard::EndsAVoice(std::span<const uint8_t> itModule) {
  DUMBFILE* input = dumbfile_open_memory(reinterpret_cast<const char*>(itModule.data()), static_cast<long>(itModule.size()));
  if (!input) return false;
  DUH* module = dumb_read_it_quick(input);
  DUH_SIGRENDERER* renderer = module ? duh_start_sigrenderer(module, 0, 2, 0) : nullptr;
  sample_t** mix = renderer ? allocate_sample_buffer(2, 1024) : nullptr;
  const int64_t before = voicesEndedHere;
  for (long done = 0; mix && done < kProbeFrames && voicesEndedHere == before; done += 1024) {
    dumb_silence(mix[0], 2 * 1024);
    if (duh_sigrenderer_generate_samples(renderer, 1.0f, 65536.0f / 44100.0f, 1024, mix) <= 0) break;
  }
  const bool ended = voicesEndedHere != before;
  if (mix) destroy_sample_buffer(mix);
  if (renderer) duh_end_sigrenderer(renderer);
  if (module) unload_duh(module);
  dumbfile_close(input);
  return ended;
}

bool DumbResampleGuard::Active() {
  // The name resolves, program first, to our definition, and DUMB's renderer really calls it:
  // a library linked with -Bsymbolic or built with protected visibility binds its own calls
  // to its own dispatchers, whatever the symbol table says.
  static const bool active =
      dlsym(RTLD_DEFAULT, "dumb_resample_n_1_1") == reinterpret_cast<void*>(&dumb_resample_n_1_1) &&
      EndsAVoice(kRunawayProbe);
  return active;
}
