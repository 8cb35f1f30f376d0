// Mix cost per voice: 1, 16, 64 and 256 registered channels, each playing an in-memory 16-bit
// stereo 22050 Hz sound at rate 1.1 (a step of 0.55, not an integer), mixed in 1024-frame
// periods through the render driver's mix pass.
// Goal: 256 voices in at most 1.16 ms per period (5% of one core in real time).
#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "support/mix_harness.h"
#include "engine/mix/mv_channel.h"
#include "engine/mix/mv_sound.h"
#include "engine/output/render_driver.h"
#include "support/test_source.h"
#include "support/wav_writer.h"

namespace {

constexpr int32_t kPeriod = 1024;
constexpr double kPeriodSeconds = kPeriod / 44100.0;

// CPU time of this thread in nanoseconds (the machine may be shared; wall time is noisier).
double ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e9 + ts.tv_nsec;
}

void BM_MixVoices(benchmark::State& state) {
  const auto voices = static_cast<int32_t>(state.range(0));
  ReleaseAllChannels();
  const std::vector<uint8_t> pcm = SamplesToBytes(TestPattern16(22050, 2, 5));  // 1 s, looped
  std::vector<MvRef<IMvSound>> sounds;
  for (int32_t v = 0; v < voices; ++v) {
    sounds.push_back(Mv_CreateSound(2, 16, 22050, static_cast<int64_t>(pcm.size()), pcm.data(), 1));
    IMvChannel* channel = Cue(sounds.back().get(), nullptr);
    channel->SetLoopMode(1);
    channel->SetRate(1.1f);
    channel->SetVolume(1.0f / 16);
    channel->SetPan(static_cast<float>(v % 7 - 3) / 4);
    channel->Seek(v * 331, kUnitFrames);  // voices at different places
    channel->SetPaused(0);
  }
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
  state.counters["ns_per_frame_voice"] = perPeriodNs / (kPeriod * voices);
  state.counters["us_per_period"] = perPeriodNs / 1e3;
  state.counters["core_pct"] = perPeriodNs / (kPeriodSeconds * 1e9) * 100.0;
  ReleaseAllChannels();
}

}  // namespace

BENCHMARK(BM_MixVoices)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
