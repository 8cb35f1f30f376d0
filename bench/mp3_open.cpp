// Opening an MP3: the bytes read and the time until it can play, for a 30 s and a 10 min file
// (CBR with its LAME/Xing header, as encoders write them), from memory. Counters: bytes_read
// per open against file_bytes. LoadMp3 reads the front of the file only, so both stay near
// 18 KB whatever the length (docs/mp3-opening-and-damage.md has the figures from before, when
// opening counted every frame and read the whole file).
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "engine/decoders/mp3_player.h"
#include "engine/decoders/mv_stream.h"
#include "support/codecs/mp3_fixture.h"
#include "support/counting_stream.h"

namespace {

const std::vector<uint8_t>& File(int64_t seconds) {
  static std::map<int64_t, std::vector<uint8_t>> cache;
  auto& bytes = cache[seconds];
  if (bytes.empty()) {
    Mp3Encoding e;
    e.frames = seconds * 44100;
    bytes = EncodeMp3(e);
  }
  return bytes;
}

void BM_LoadMp3(benchmark::State& state) {
  const std::vector<uint8_t>& file = File(state.range(0));
  int64_t bytes = 0;
  for (auto _ : state) {
    auto* stream = new CountingStream(file);
    MvRef<Mp3Player> player = LoadMp3(stream);
    if (!player) {
      state.SkipWithError("not loaded");
      delete stream;
      break;
    }
    bytes = stream->bytesRead;
    benchmark::DoNotOptimize(player->GetLength(kUnitFrames));
  }
  state.counters["bytes_read"] = static_cast<double>(bytes);
  state.counters["file_bytes"] = static_cast<double>(file.size());
}

BENCHMARK(BM_LoadMp3)->Arg(30)->Arg(600)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
