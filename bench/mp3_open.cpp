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

namespace {

// A memory stream that counts the bytes read through it.
class CountingStream final : public IMvStream {
 public:
  explicit CountingStream(const std::vector<uint8_t>& bytes)
      : IMvStream(kStreamMemory), inner_(OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()))) {}
  void Close() override { inner_->Close(); }
  int32_t Eof() override { return inner_->Eof(); }
  int64_t Size() override { return inner_->Size(); }
  int64_t Pos() override { return inner_->Pos(); }
  int64_t Seek(int64_t offset) override { return inner_->Seek(offset); }
  int64_t SeekFrom(int64_t offset, int32_t origin) override { return inner_->SeekFrom(offset, origin); }
  void Flush() override { inner_->Flush(); }
  int32_t Read(void* buffer, int32_t count) override { return Counted(inner_->Read(buffer, count)); }
  int64_t bytesRead = 0;

 protected:
  int32_t RawRead(void* buffer, int32_t count) override { return Counted(inner_->Read(buffer, count)); }

 private:
  int32_t Counted(int32_t got) {
    if (got > 0) bytesRead += got;
    return got;
  }
  MvStreamPtr inner_;
};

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
