// Tracker module decoding: DumbPlayer::FillBuffer in the channel's 1024-byte requests against
// a raw duh_render loop on the same module, both rendering one second of audio per iteration.
// Also times the refusal of a damaged S3M that would make DUMB's reader allocate 3 GB.
// Prints the ratio ours / raw at the end (goal: at most 1.2).
#include <benchmark/benchmark.h>
#include <dumb.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/decoders/dumb_player.h"
#include "support/module_writer.h"
#include "engine/decoders/mv_stream.h"

namespace {

// One second of output at 44100 Hz. Both loops below stop at the first block that reaches it, so
// the last block may overshoot by up to one block.
constexpr long kFramesPerIteration = 44100;

// Eight channels of looped square waves at changing pitches: 16 orders of 64 rows.
const std::vector<uint8_t>& Module() {
  // Built once on first call. Every benchmark then renders these same bytes, and the build is
  // never timed.
  static const std::vector<uint8_t> bytes = [] {
    ModuleSong spec;
    spec.channels = 8;
    spec.patterns = 16;
    // The default orders are replaced by 0 to 15, so each of the 16 patterns plays once, in order.
    spec.orders.clear();
    for (int i = 0; i < 16; ++i) spec.orders.push_back(static_cast<uint8_t>(i));
    for (int s = 0; s < 4; ++s) spec.samples.push_back(SquareSample(16 + 8 * s, 16, 48));
    // An event on every second row of every channel: 16 × 32 × 8 = 4096 events. The fourth value
    // runs from 36 to 83; for pattern 0, row 0, channel 0 it is 36, and for channel 1 it is 43.
    // The fifth value cycles 1 to 4 with the channel.
    for (int p = 0; p < 16; ++p)
      for (int row = 0; row < 64; row += 2)
        for (int c = 0; c < 8; ++c)
          spec.events.push_back({p, row, c, 36 + (p * 5 + row / 2 + c * 7) % 48, 1 + c % 4});
    return MakeXm(spec);
  }();
  return bytes;
}

void BM_PlayerFillBuffer(benchmark::State& state) {
  IMvStream* stream = OpenMemoryStream(Module().data(), static_cast<int64_t>(Module().size()));
  const MvRef<DumbPlayer> player = LoadDumb(stream);
  if (!player) {
    state.SkipWithError("module not loaded");
    FreeStream(stream);
    return;
  }
  // The loop below needs frames from every call for as long as it runs, so the player is set to
  // loop.
  player->SetLoopMode(1);
  player->SetStatus(1);
  uint8_t buffer[1024];
  for (auto _ : state) {
    // FillBuffer answers bytes; dividing by 4 bytes per 16-bit stereo frame gives frames. A
    // 1024-byte request is 256 frames.
    for (long done = 0; done < kFramesPerIteration;) done += player->FillBuffer(buffer, sizeof buffer) / 4;
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(BM_PlayerFillBuffer)->Unit(benchmark::kMillisecond);

void RawRender(benchmark::State& state, long block) {
  DUMBFILE* f = dumbfile_open_memory(reinterpret_cast<const char*>(Module().data()), static_cast<long>(Module().size()));
  DUH* duh = dumb_read_xm(f);
  // Signal 0, two channels, starting at position 0.
  DUH_SIGRENDERER* sr = duh_start_sigrenderer(duh, 0, 2, 0);
  // Interleaved stereo: two shorts per frame.
  std::vector<short> buffer(static_cast<size_t>(2 * block));
  for (auto _ : state) {
    for (long done = 0; done < kFramesPerIteration;)
      done += duh_render(sr, 16, 0, 1.0f, 65536.0f / 44100.0f, block, buffer.data());
    benchmark::DoNotOptimize(buffer.data());
  }
  duh_end_sigrenderer(sr);
  unload_duh(duh);
  dumbfile_close(f);
}
// 256 frames is what a 1024-byte FillBuffer request holds, so this is the like-for-like
// comparison.
void BM_RawDuhRender(benchmark::State& state) { RawRender(state, 256); }  // same block as ours
void BM_RawDuhRenderLargeBlocks(benchmark::State& state) { RawRender(state, 4096); }
BENCHMARK(BM_RawDuhRender)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawDuhRenderLargeBlocks)->Unit(benchmark::kMillisecond);

void BM_RefuseS3mOf3GB(benchmark::State& state) {
  std::vector<uint8_t> bytes = MakeS3m(SimpleSong(2));
  // The S3M order count, little-endian at 0x20. The order list starts at 0x60, and the instrument
  // parapointers follow it.
  const size_t orders = bytes[0x20] | (bytes[0x21] << 8);
  // The first instrument parapointer counts 16-byte paragraphs, so multiplying by 16 gives the
  // byte offset of that instrument's header.
  const size_t header = (bytes[0x60 + orders] | (bytes[0x61 + orders] << 8)) * 16u;
  // The sample length at header offset 0x10 becomes 0xC0000000, which is 3 × 2^30 bytes, the 3 GB
  // in question.
  bytes[header + 0x10] = 0, bytes[header + 0x11] = 0, bytes[header + 0x12] = 0, bytes[header + 0x13] = 0xC0;
  // The flags byte is cleared, so the sample reads as 8-bit mono and the length counts bytes
  // directly.
  bytes[header + 0x1F] = 0;
  for (auto _ : state) {
    // The stream is opened and freed inside the loop, so each iteration times a whole attempt to
    // load.
    IMvStream* stream = OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()));
    const MvRef<DumbPlayer> player = LoadDumb(stream);
    benchmark::DoNotOptimize(player.get());
    FreeStream(stream);
  }
}
BENCHMARK(BM_RefuseS3mOf3GB)->Unit(benchmark::kMicrosecond);

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;     // real time per iteration
  std::map<std::string, double> cpuSeconds;  // CPU time per iteration (steadier on a busy machine)
  // Runs with no iterations, such as those skipped with an error, are left out. Main then reads 0
  // for them and skips the ratios.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations <= 0) continue;
      seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
      cpuSeconds[run.benchmark_name()] = run.cpu_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Once for real time, once for CPU time.
  for (auto* times : {&reporter.seconds, &reporter.cpuSeconds}) {
    // operator[] inserts 0 for a benchmark that did not run, for example one filtered out. The
    // check below then drops this block.
    const double ours = (*times)["BM_PlayerFillBuffer"];
    const double raw = (*times)["BM_RawDuhRender"];
    const double rawLarge = (*times)["BM_RawDuhRenderLargeBlocks"];
    if (ours <= 0 || raw <= 0 || rawLarge <= 0) continue;
    std::printf("\n%s time:\n", times == &reporter.seconds ? "Real" : "CPU");
    std::printf("  DumbPlayer::FillBuffer / raw duh_render, same 256-frame blocks: %.3f (goal <= 1.2)\n", ours / raw);
    std::printf("  DumbPlayer::FillBuffer / raw duh_render, 4096-frame blocks:     %.3f\n", ours / rawLarge);
    // ours is the seconds taken per second of audio. For example, 0.01 s prints 100x.
    std::printf("  DumbPlayer renders %.0fx faster than real time\n", 1.0 / ours);
  }
  benchmark::Shutdown();
  return 0;
}
