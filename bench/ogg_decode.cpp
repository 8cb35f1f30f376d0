// OggPlayer's FillBuffer over a long generated file against libvorbisfile's own decode of the
// same bytes (an ov_read loop). Prints source/raw per format; the goal is at most 1.2.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/decoders/ogg_player.h"
#include "ratio_reporter.h"
#include "support/codecs/vorbis_fixture.h"

namespace {

// Thirty seconds at 44100 frames per second gives 1,323,000 frames, used both to encode each file
// and to count items processed per iteration.
constexpr int64_t kSeconds = 30;
// What a playback channel's resampler asks for per fill.
constexpr int32_t kRequestBytes = 1024;

// The name keys the file cache and prefixes the "/source" and "/raw" benchmark names that
// RatioReporter pairs.
struct Format {
  const char* name;
  int channels;
};

const Format kFormats[] = {{"ogg_stereo", 2}, {"ogg_mono", 1}, {"ogg_6ch", 6}};

// Encodes once per format name and keeps the bytes; returned references stay valid because
// std::map never moves its nodes.
const std::vector<uint8_t>& File(const Format& f) {
  static std::map<std::string, std::vector<uint8_t>> cache;
  auto& bytes = cache[f.name];
  if (bytes.empty()) {
    VorbisEncoding spec;
    spec.channels = f.channels;
    spec.frames = kSeconds * 44100;
    spec.quality = 0.4f;
    bytes = EncodeVorbis(spec);
  }
  return bytes;
}

// Each iteration opens a fresh stream and player, so load cost is timed too; filling stops at the
// first short fill, whose partial bytes are not counted.
void Source(benchmark::State& state, const Format* f) {
  const std::vector<uint8_t>& file = File(*f);
  std::vector<uint8_t> out(kRequestBytes);
  int64_t bytes = 0;
  for (auto _ : state) {
    IMvStream* stream = OpenMemoryStream(file.data(), static_cast<int64_t>(file.size()));
    const MvRef<OggPlayer> player = LoadOgg(stream);
    if (!player) {
      state.SkipWithError("load failed");
      FreeStream(stream);
      break;
    }
    while (player->FillBuffer(out.data(), kRequestBytes) == kRequestBytes) bytes += kRequestBytes;
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kSeconds * 44100);
  state.SetBytesProcessed(bytes);
}

struct RawIn {
  const std::vector<uint8_t>* bytes;
  int64_t pos;
};

size_t RawRead(void* ptr, size_t size, size_t count, void* source) {
  auto* in = static_cast<RawIn*>(source);
  // Copies at most what remains and returns whole elements, so at the end it returns 0, which
  // vorbisfile takes as end of file.
  const size_t n = std::min(size * count, in->bytes->size() - static_cast<size_t>(in->pos));
  std::memcpy(ptr, in->bytes->data() + in->pos, n);
  in->pos += static_cast<int64_t>(n);
  return n / size;
}

int RawSeek(void* source, ogg_int64_t offset, int whence) {
  auto* in = static_cast<RawIn*>(source);
  const auto size = static_cast<int64_t>(in->bytes->size());
  const int64_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? in->pos + offset : size + offset;
  // Targets outside 0..size fail with -1; SEEK_END with -10 on a 1000-byte file gives 990.
  if (target < 0 || target > size) return -1;
  in->pos = target;
  return 0;
}

long RawTell(void* source) { return static_cast<long>(static_cast<RawIn*>(source)->pos); }

void Raw(benchmark::State& state, const Format* f) {
  const std::vector<uint8_t>& file = File(*f);
  char buf[4096];
  for (auto _ : state) {
    RawIn in{&file, 0};
    OggVorbis_File vf;
    // No close callback is needed: the RawIn lives on the stack and is reset each iteration.
    if (ov_open_callbacks(&in, &vf, nullptr, 0, ov_callbacks{&RawRead, &RawSeek, nullptr, &RawTell}) < 0) {
      state.SkipWithError("open failed");
      break;
    }
    int link = 0;
    while (ov_read(&vf, buf, sizeof buf, 0, 2, 1, &link) > 0) benchmark::DoNotOptimize(buf);
    ov_clear(&vf);
  }
  state.SetItemsProcessed(state.iterations() * kSeconds * 44100);
}

// Runs during static initialisation, before main; &f stays valid because kFormats has static
// storage.
const bool kRegistered = [] {
  for (const Format& f : kFormats) {
    benchmark::RegisterBenchmark((std::string(f.name) + "/source").c_str(), &Source, &f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(f.name) + "/raw").c_str(), &Raw, &f)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

MV_BENCHMARK_MAIN_WITH_RATIOS(1.2)
