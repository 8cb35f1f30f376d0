// Offline render throughput in multiples of real time, for 60 s of 16-bit stereo 44.1 kHz:
//  - BM_RenderEngine: a decoder-like in-memory source through the render driver (the mix path only);
//  - BM_RenderCommand: `mvplayer --render OUT.wav FILE` on a 60 s WAV file (decoding, mixing and
//    writing the float WAV). While no WAV loader is registered it renders the same PCM in the
//    test-only format instead, and says so in its label.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "app/commands.h"
#include "engine/frontend/engine_init.h"
#include "support/mix_harness.h"
#include "engine/mix/mv_channel.h"
#include "engine/frontend/mv_loader.h"
#include "engine/output/render_driver.h"
#include "support/temp_dir.h"
#include "support/test_pcm_format.h"
#include "support/test_source.h"
#include "support/wav_writer.h"

namespace {

constexpr int64_t kSeconds = 60;
constexpr int64_t kFrames = kSeconds * 44100;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Multiples of real time, on this thread's CPU time and on the wall clock.
struct Clock {
  double cpu = ThreadCpuSeconds();
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  void Report(benchmark::State& state) const {
    const double cpuSeconds = ThreadCpuSeconds() - cpu;
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    const double audio = static_cast<double>(kSeconds) * static_cast<double>(state.iterations());
    state.counters["x_realtime_cpu"] = audio / cpuSeconds;
    state.counters["x_realtime_wall"] = audio / wallSeconds;
  }
};

const std::vector<int16_t>& Samples() {
  static const std::vector<int16_t> samples = TestPattern16(kFrames, 2, 21);
  return samples;
}

void BM_RenderEngine(benchmark::State& state) {
  ReleaseAllChannels();
  const std::vector<uint8_t> pcm = SamplesToBytes(Samples());
  std::vector<float> block(2 * 1024);
  const Clock clock;
  for (auto _ : state) {
    state.PauseTiming();
    const MvRef<TestSource> source(TestSource::Create(pcm, 2, 16, 44100));
    RenderDriver driver;
    IMvChannel* channel = Cue(source.get(), nullptr);
    channel->SetPaused(0);
    state.ResumeTiming();
    while (channel->Playing()) {
      driver.Render(block.data(), 1024);
      benchmark::DoNotOptimize(block.data());
    }
    state.PauseTiming();
    Mv_ReleaseChannel(channel);
    driver.Render(nullptr, 0);
    state.ResumeTiming();
  }
  clock.Report(state);  // setup included: small next to the render
}

void BM_RenderCommand(benchmark::State& state) {
  MvEngineInit();
  TempDir dir;
  const std::vector<uint8_t> pcm = SamplesToBytes(Samples());
  std::string in = dir.File("in.wav");
  WriteFile(in, MakeWav(WavLayout{}, pcm));
  std::string label = "60 s WAV";
  if (!LoadMusic(in)) {
    RegisterTestPcmFormat();
    in = dir.File("in.mvtest");
    WriteFile(in, MakeTestPcmFile(pcm, 2, 16, 44100));
    label = "no WAV loader yet: test-format file";
  }
  const std::string out = dir.File("out.wav");
  std::vector<std::string> args = {"mvplayer", "--render", out, in};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  const Clock clock;
  for (auto _ : state) {
    if (RunCommandLine(static_cast<int>(argv.size()), argv.data()) != 0) state.SkipWithError("render failed");
  }
  clock.Report(state);
  state.SetLabel(label);
}

}  // namespace

BENCHMARK(BM_RenderEngine)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RenderCommand)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
