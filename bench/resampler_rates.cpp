// Rate conversion cost per second of audio: one channel playing a looped 16-bit stereo sound at
// 22.05, 48, 96 and 192 kHz into the 44.1 kHz mix, through libsoxr (the default) and through the
// raised-cosine interpolator, in 1024-frame periods through the render driver's mix pass. The
// speed is 1 (a 44.1 kHz source passes through without either: its row shows the mix alone).
// Printed: CPU milliseconds per second of audio (and per cent of one core in real time).
#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "engine/mix/mv_channel.h"
#include "engine/mix/mv_sound.h"
#include "engine/mix/resampler_choice.h"
#include "engine/output/render_driver.h"
#include "support/mix_harness.h"
#include "support/test_source.h"
#include "support/wav_writer.h"

namespace {

constexpr int32_t kPeriod = 1024;
constexpr double kPeriodSeconds = kPeriod / 44100.0;

double ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e9 + ts.tv_nsec;
}

// range(0): source rate in Hz; range(1): 1 libsoxr, 0 the interpolator; range(2): speed in %.
void BM_Convert(benchmark::State& state) {
  const auto rate = static_cast<int32_t>(state.range(0));
  SetResamplerKind(state.range(1) == 1 ? ResamplerKind::kSoxr : ResamplerKind::kCosine);
  ReleaseAllChannels();
  const std::vector<uint8_t> pcm = SamplesToBytes(TestPattern16(rate, 2, 5));  // 1 s, looped
  MvRef<IMvSound> sound(Mv_CreateSound(2, 16, rate, static_cast<int64_t>(pcm.size()), pcm.data(), 1));
  IMvChannel* channel = Cue(sound.get(), nullptr);
  channel->SetLoopMode(1);
  channel->SetRate(static_cast<float>(state.range(2)) / 100.0f);
  channel->SetPaused(0);
  RenderDriver driver;
  std::vector<float> out(2 * kPeriod);
  for (int i = 0; i < 8; ++i) driver.Render(out.data(), kPeriod);  // warm up
  const double start = ThreadCpuNs();
  for (auto _ : state) {
    driver.Render(out.data(), kPeriod);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  const double perPeriodNs = (ThreadCpuNs() - start) / static_cast<double>(state.iterations());
  state.counters["ms_per_audio_s"] = perPeriodNs / 1e6 / kPeriodSeconds;
  state.counters["core_pct"] = perPeriodNs / (kPeriodSeconds * 1e9) * 100.0;
  state.SetLabel(state.range(1) == 1 ? "soxr" : "cosine");
  ReleaseAllChannels();
  SetResamplerKind(ResamplerKind::kSoxr);
}

BENCHMARK(BM_Convert)
    ->ArgNames({"rate", "soxr", "speed_pct"})
    ->ArgsProduct({{22050, 44100, 48000, 96000, 192000}, {1, 0}, {100}})
    ->Args({44100, 1, 90})
    ->Args({44100, 0, 90})
    ->Args({48000, 1, 110})
    ->Args({48000, 0, 110});

}  // namespace

BENCHMARK_MAIN();
