// WavPlayer::FillBuffer throughput over 60 s of 44.1 kHz audio held in memory: plain 16-bit
// stereo (delivered as stored), and for comparison 24-bit stereo and 16-bit 5.1, which are
// converted to float (and downmixed).
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/decoders/mv_stream.h"
#include "engine/decoders/wav_player.h"
#include "support/wav_writer.h"

namespace {

constexpr int kSeconds = 60;
constexpr int kRate = 44100;

std::vector<uint8_t> Fixture(int channels, int bits) {
  WavLayout spec;
  spec.channels = static_cast<uint16_t>(channels);
  spec.bits = static_cast<uint16_t>(bits);
  const int64_t frames = int64_t{kRate} * kSeconds;
  if (bits == 16) return MakeWav(spec, Pcm16(TestPattern16(frames, channels)));
  std::vector<int32_t> samples(static_cast<size_t>(frames * channels));
  uint32_t x = 1;
  for (auto& s : samples) s = static_cast<int32_t>((x = x * 1664525u + 1013904223u) >> 8) - (1 << 23);
  return MakeWav(spec, Pcm24(samples));
}

// Range 0: request size in bytes; channels and bits are fixed per registration.
void FillWholeFile(benchmark::State& state, int channels, int bits) {
  const std::vector<uint8_t> file = Fixture(channels, bits);
  IMvStream* stream = OpenMemoryStream(file.data(), static_cast<int64_t>(file.size()));
  const MvRef<WavPlayer> player = LoadWav(stream);
  if (!player) {
    FreeStream(stream);
    state.SkipWithError("fixture refused");
    return;
  }
  const int32_t request = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> buffer(static_cast<size_t>(request));
  int64_t bytes = 0;
  for (auto _ : state) {
    player->Seek(0, kUnitFrames);
    int32_t got;
    while ((got = player->FillBuffer(buffer.data(), request)) == request) bytes += got;
    bytes += got;
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(bytes);
  // Seconds of audio decoded per second of wall time.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}

void BM_WavFill_16bitStereo(benchmark::State& state) { FillWholeFile(state, 2, 16); }
void BM_WavFill_24bitStereo(benchmark::State& state) { FillWholeFile(state, 2, 24); }
void BM_WavFill_16bit51(benchmark::State& state) { FillWholeFile(state, 6, 16); }

}  // namespace

// 1024 bytes is what a playback channel asks for per fill.
BENCHMARK(BM_WavFill_16bitStereo)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WavFill_24bitStereo)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WavFill_16bit51)->Arg(1024)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
