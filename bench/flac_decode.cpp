// FlacPlayer's FillBuffer over a long generated file against libFLAC's own decode of the same
// bytes (process_until_end_of_stream with a write callback that discards the samples).
// Prints source/raw per format; the goal is at most 1.3.
#include <FLAC/stream_decoder.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/codecs/flac_fixture.h"
#include "engine/decoders/flac_player.h"
#include "ratio_reporter.h"

namespace {

// 30 s × 44100 = 1,323,000 frames per file.
constexpr int64_t kSeconds = 30;
// What a playback channel's resampler asks for per fill.
constexpr int32_t kRequestBytes = 1024;

struct Format {
  const char* name;
  uint32_t channels;
  uint32_t bits;
};

const Format kFormats[] = {{"flac_s16_stereo", 2, 16}, {"flac_s24_stereo", 2, 24}, {"flac_s16_6ch", 6, 16}};

const std::vector<uint8_t>& File(const Format& f) {
  // Keyed by format name and filled on first use. Source and raw therefore decode identical bytes,
  // and the encoding stays outside the timed loops.
  static std::map<std::string, std::vector<uint8_t>> cache;
  auto& bytes = cache[f.name];
  if (bytes.empty()) {
    FlacEncoding spec;
    spec.channels = f.channels;
    spec.bits = f.bits;
    spec.frames = kSeconds * 44100;
    spec.tags = {"TITLE=bench"};
    bytes = EncodeFlac(spec);
  }
  return bytes;
}

void Source(benchmark::State& state, const Format* f) {
  const std::vector<uint8_t>& file = File(*f);
  std::vector<uint8_t> out(kRequestBytes);
  int64_t bytes = 0;
  for (auto _ : state) {
    // Each iteration opens the stream and parses the file again, so the load is timed along with
    // the decode.
    IMvStream* stream = OpenMemoryStream(file.data(), static_cast<int64_t>(file.size()));
    const MvRef<FlacPlayer> player = LoadFlac(stream);
    if (!player) {
      state.SkipWithError("load failed");
      FreeStream(stream);
      break;
    }
    while (player->FillBuffer(out.data(), kRequestBytes) == kRequestBytes) bytes += kRequestBytes;
    benchmark::DoNotOptimize(out.data());
  }
  // Items are frames, so items per second can be compared directly between source and raw.
  state.SetItemsProcessed(state.iterations() * kSeconds * 44100);
  state.SetBytesProcessed(bytes);
}

struct RawIn {
  const std::vector<uint8_t>* bytes;
  size_t pos;
};

FLAC__StreamDecoderReadStatus RawRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* c) {
  auto* in = static_cast<RawIn*>(c);
  // Clamped to the bytes left. At the end n is 0, which reports END_OF_STREAM.
  const size_t n = std::min(*bytes, in->bytes->size() - in->pos);
  std::memcpy(buffer, in->bytes->data() + in->pos, n);
  in->pos += n;
  *bytes = n;
  return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

// Every frame is discarded, so raw times decoding alone.
FLAC__StreamDecoderWriteStatus RawWrite(const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[],
                                        void*) {
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void RawError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

void Raw(benchmark::State& state, const Format* f, bool md5) {
  const std::vector<uint8_t>& file = File(*f);
  for (auto _ : state) {
    FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
    // The _md5 variant adds libFLAC's check of the decoded audio against the stream's MD5.
    FLAC__stream_decoder_set_md5_checking(dec, md5);
    RawIn in{&file, 0};
    // Only the read, write and error callbacks are given. Without seek or length callbacks the
    // decoder cannot seek, which a start-to-end decode does not need.
    FLAC__stream_decoder_init_stream(dec, &RawRead, nullptr, nullptr, nullptr, nullptr, &RawWrite, nullptr,
                                     &RawError, &in);
    FLAC__stream_decoder_process_until_end_of_stream(dec);
    FLAC__stream_decoder_delete(dec);
  }
  state.SetItemsProcessed(state.iterations() * kSeconds * 44100);
}

// Runs during static initialisation, before main. &f points into the static kFormats array, so it
// stays valid while the benchmarks run.
const bool kRegistered = [] {
  for (const Format& f : kFormats) {
    benchmark::RegisterBenchmark((std::string(f.name) + "/source").c_str(), &Source, &f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(f.name) + "/raw").c_str(), &Raw, &f, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(f.name) + "_md5/raw").c_str(), &Raw, &f, true)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

MV_BENCHMARK_MAIN_WITH_RATIOS(1.3)
