// The whole playback pipeline against each library's raw decode of the same file, in the same
// run. Pipeline: LoadMusic from a memory bank, Cue on a channel, the offline render driver in
// 1024-frame blocks until the channel stops (decoder, resampler, mix pass). Raw: libFLAC's
// process_until_end_of_stream with a write callback that discards; an ov_read loop; DUMB's
// reader and a duh_render loop to the song's end; libopenmpt's loader and a
// read_interleaved_stereo loop (a 669 song, which DUMB does not read). Files are generated:
// about 60 s each.
// Prints pipeline/raw per file (CPU time); goals: FLAC at most 1.3, Ogg and modules 1.2; and for
// the modules DUMB plays, pipeline against libopenmpt rendering the song at 4 taps: at most 1.1.
// Use --benchmark_repetitions=N to get medians on a busy machine (the ratios use the median).
#include <FLAC/stream_decoder.h>
#include <benchmark/benchmark.h>
#include <dumb.h>
#include <libopenmpt/libopenmpt.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/frontend/engine_init.h"
#include "support/codecs/flac_fixture.h"
#include "platform/memory_bank.h"
#include "support/module_writer.h"
#include "engine/mix/mv_channel.h"
#include "engine/frontend/mv_loader.h"
#include "engine/output/render_driver.h"
#include "support/codecs/vorbis_fixture.h"

namespace {

constexpr int64_t kSeconds = 60;
constexpr int32_t kBlockFrames = 1024;

enum class Kind { kFlac, kOgg, kModule, kOpenMpt };

struct File {
  const char* name;
  Kind kind;
  double goal;
  std::vector<uint8_t> (*make)();
};

std::vector<uint8_t> Flac(uint32_t channels, uint32_t bits) {
  FlacEncoding spec;
  spec.channels = channels;
  spec.bits = bits;
  spec.frames = kSeconds * 44100;
  spec.tags = {"TITLE=bench"};
  return EncodeFlac(spec);
}

std::vector<uint8_t> Ogg(int channels) {
  VorbisEncoding spec;
  spec.channels = channels;
  spec.frames = kSeconds * 44100;
  spec.quality = 0.4f;
  return EncodeVorbis(spec);
}

// Eight channels of looped square waves at changing pitches; 8 orders of 64 rows at speed 6
// and 64 BPM: a little over 60 s.
std::vector<uint8_t> Song(std::vector<uint8_t> (*writer)(const ModuleSong&)) {
  ModuleSong spec;
  spec.channels = 8;
  spec.patterns = 8;
  spec.tempo = 64;
  spec.orders.clear();
  for (int i = 0; i < 8; ++i) spec.orders.push_back(static_cast<uint8_t>(i));
  for (int s = 0; s < 4; ++s) spec.samples.push_back(SquareSample(16 + 8 * s, 16, 48));
  for (int p = 0; p < 8; ++p)
    for (int row = 0; row < 64; row += 2)
      for (int c = 0; c < 8; ++c) spec.events.push_back({p, row, c, 36 + (p * 5 + row / 2 + c * 7) % 48, 1 + c % 4});
  return writer(spec);
}

const File kFiles[] = {
    {"flac_s16_stereo", Kind::kFlac, 1.3, [] { return Flac(2, 16); }},
    {"flac_s24_stereo", Kind::kFlac, 1.3, [] { return Flac(2, 24); }},
    {"flac_s16_mono", Kind::kFlac, 1.3, [] { return Flac(1, 16); }},
    {"ogg_stereo", Kind::kOgg, 1.2, [] { return Ogg(2); }},
    {"ogg_6ch", Kind::kOgg, 1.2, [] { return Ogg(6); }},
    {"module_xm_8ch", Kind::kModule, 1.2, [] { return Song(&MakeXm); }},
    {"module_it_8ch", Kind::kModule, 1.2, [] { return Song(&MakeIt); }},
    {"module_mod_8ch", Kind::kModule, 1.2, [] { return Song(&MakeMod); }},
    {"module_s3m_8ch", Kind::kModule, 1.2, [] { return Song([](const ModuleSong& s) { return MakeS3m(s); }); }},
    {"openmpt_669_8ch", Kind::kOpenMpt, 1.2, [] { return Song(&Make669); }},
};

const std::vector<uint8_t>& Bytes(const File& f) {
  static std::map<std::string, std::vector<uint8_t>> cache;
  auto& bytes = cache[f.name];
  if (bytes.empty()) bytes = f.make();
  return bytes;
}

// ------------------------------------------------------------------------------------------
// The pipeline, as mvplayer --render runs it (without the WAV writer).

void Pipeline(benchmark::State& state, const File* f) {
  static const bool initialised = (MvEngineInit(), true);
  (void)initialised;
  const std::vector<uint8_t>& file = Bytes(*f);
  std::vector<float> block(2 * kBlockFrames);
  int64_t frames = 0;
  for (auto _ : state) {
    auto bank = std::make_shared<MemoryBank>(file);
    TMusicPtr music = LoadMusic(bank);
    if (!music) {
      state.SkipWithError("no loader accepts the file");
      break;
    }
    RenderDriver driver;
    driver.Startup();
    IMvChannel* channel = Cue(music->Music.get(), nullptr);
    channel->SetPaused(0);
    while (channel->Playing()) {
      driver.Render(block.data(), kBlockFrames);
      frames += kBlockFrames;
    }
    benchmark::DoNotOptimize(block.data());
    Mv_ReleaseChannel(channel);
    driver.Render(nullptr, 0);  // reaps the channel
    driver.Shutdown();
  }
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}

// ------------------------------------------------------------------------------------------
// Raw decodes.

struct Input {
  const std::vector<uint8_t>* bytes;
  size_t pos;
};

FLAC__StreamDecoderReadStatus FlacRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* c) {
  auto* in = static_cast<Input*>(c);
  const size_t n = std::min(*bytes, in->bytes->size() - in->pos);
  std::memcpy(buffer, in->bytes->data() + in->pos, n);
  in->pos += n;
  *bytes = n;
  return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}
FLAC__StreamDecoderWriteStatus FlacDiscard(const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[],
                                           void*) {
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void FlacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

void RawFlac(benchmark::State& state, const std::vector<uint8_t>& file) {
  for (auto _ : state) {
    FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
    Input in{&file, 0};
    FLAC__stream_decoder_init_stream(dec, &FlacRead, nullptr, nullptr, nullptr, nullptr, &FlacDiscard, nullptr,
                                     &FlacError, &in);
    FLAC__stream_decoder_process_until_end_of_stream(dec);
    FLAC__stream_decoder_delete(dec);
  }
}

size_t OggRead(void* ptr, size_t size, size_t count, void* source) {
  auto* in = static_cast<Input*>(source);
  const size_t n = std::min(size * count, in->bytes->size() - in->pos);
  std::memcpy(ptr, in->bytes->data() + in->pos, n);
  in->pos += n;
  return n / size;
}
int OggSeek(void* source, ogg_int64_t offset, int whence) {
  auto* in = static_cast<Input*>(source);
  const auto size = static_cast<int64_t>(in->bytes->size());
  const int64_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? static_cast<int64_t>(in->pos) + offset : size + offset;
  if (target < 0 || target > size) return -1;
  in->pos = static_cast<size_t>(target);
  return 0;
}
long OggTell(void* source) { return static_cast<long>(static_cast<Input*>(source)->pos); }

void RawOgg(benchmark::State& state, const std::vector<uint8_t>& file) {
  char buf[4096];
  for (auto _ : state) {
    Input in{&file, 0};
    OggVorbis_File vf;
    if (ov_open_callbacks(&in, &vf, nullptr, 0, ov_callbacks{&OggRead, &OggSeek, nullptr, &OggTell}) < 0) {
      state.SkipWithError("open failed");
      break;
    }
    int link = 0;
    while (ov_read(&vf, buf, sizeof buf, 0, 2, 1, &link) > 0) benchmark::DoNotOptimize(buf);
    ov_clear(&vf);
  }
}

// DUMB as a program of its own would play the file: read it (with DUMB's run-through), render
// 16-bit stereo at 44.1 kHz in 1024-frame blocks until the song ends.
void RawModule(benchmark::State& state, const std::vector<uint8_t>& file, long block) {
  dumb_register_stdfiles();
  std::vector<short> buf(static_cast<size_t>(2 * block));
  for (auto _ : state) {
    DUMBFILE* in = dumbfile_open_memory(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
    const bool it = file.size() >= 4 && std::memcmp(file.data(), "IMPM", 4) == 0;
    const bool xm = file.size() >= 8 && std::memcmp(file.data(), "Extended", 8) == 0;
    const bool s3m = file.size() >= 48 && std::memcmp(file.data() + 44, "SCRM", 4) == 0;
    DUH* duh = it ? dumb_read_it(in) : xm ? dumb_read_xm(in) : s3m ? dumb_read_s3m(in) : dumb_read_mod(in);
    DUH_SIGRENDERER* sr = duh ? duh_start_sigrenderer(duh, 0, 2, 0) : nullptr;
    if (!sr) {
      state.SkipWithError("DUMB did not load the file");
      if (duh) unload_duh(duh);
      dumbfile_close(in);
      break;
    }
    dumb_it_set_loop_callback(duh_get_it_sigrenderer(sr), &dumb_it_callback_terminate, nullptr);
    while (duh_render(sr, 16, 0, 1.0f, 65536.0f / 44100.0f, block, buf.data()) == block)
      benchmark::DoNotOptimize(buf.data());
    duh_end_sigrenderer(sr);
    unload_duh(duh);
    dumbfile_close(in);
  }
}

// libopenmpt as a program of its own would play the file, with the player's settings: load it,
// render 16-bit stereo at 44.1 kHz in blocks until the song ends. `taps` 0: libopenmpt's
// default interpolation; 4: cubic, as DUMB interpolates (the same work per voice).
void RawOpenMpt(benchmark::State& state, const std::vector<uint8_t>& file, size_t block, int taps = 0) {
  const openmpt_module_initial_ctl ctls[] = {
      {"play.at_end", "stop"}, {"seek.sync_samples", "1"}, {"dither", "0"}, {nullptr, nullptr}};
  std::vector<int16_t> buf(2 * block);
  for (auto _ : state) {
    openmpt_module* mod = openmpt_module_create_from_memory2(file.data(), file.size(), &openmpt_log_func_silent,
                                                             nullptr, nullptr, nullptr, nullptr, nullptr, ctls);
    if (!mod) {
      state.SkipWithError("libopenmpt did not load the file");
      break;
    }
    if (taps > 0) openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, taps);
    while (openmpt_module_read_interleaved_stereo(mod, 44100, block, buf.data()) == block)
      benchmark::DoNotOptimize(buf.data());
    openmpt_module_destroy(mod);
  }
}

void Raw(benchmark::State& state, const File* f) {
  const std::vector<uint8_t>& file = Bytes(*f);
  switch (f->kind) {
    case Kind::kFlac: RawFlac(state, file); break;
    case Kind::kOgg: RawOgg(state, file); break;
    case Kind::kModule: RawModule(state, file, kBlockFrames); break;
    case Kind::kOpenMpt: RawOpenMpt(state, file, kBlockFrames); break;
  }
}

// The module libraries called as the pipeline calls them: a channel fills 1020 bytes at a time
// (255 frames of 16-bit stereo). A library's cost per call (DUMB allocates a buffer, sorts
// voices, removes clicks) is part of the pipeline's figure; this pair shows the rest.
void RawModuleChannelCalls(benchmark::State& state, const File* f) {
  if (f->kind == Kind::kOpenMpt) RawOpenMpt(state, Bytes(*f), 255);
  else RawModule(state, Bytes(*f), 255);
}

// A module DUMB plays, rendered by libopenmpt at DUMB's interpolation (4 taps): the other
// engine's cost for the same song.
void RawModuleByOpenMpt(benchmark::State& state, const File* f) { RawOpenMpt(state, Bytes(*f), kBlockFrames, 4); }

const bool kRegistered = [] {
  for (const File& f : kFiles) {
    benchmark::RegisterBenchmark((std::string(f.name) + "/pipeline").c_str(), &Pipeline, &f)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(f.name) + "/raw").c_str(), &Raw, &f)->Unit(benchmark::kMillisecond);
    if (f.kind == Kind::kModule || f.kind == Kind::kOpenMpt) {
      benchmark::RegisterBenchmark((std::string(f.name) + "/raw_255_frame_calls").c_str(), &RawModuleChannelCalls, &f)
          ->Unit(benchmark::kMillisecond);
    }
    if (f.kind == Kind::kModule) {
      benchmark::RegisterBenchmark((std::string(f.name) + "/libopenmpt_4_taps").c_str(), &RawModuleByOpenMpt, &f)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

// Collects CPU time per iteration of each pair and prints pipeline / raw against the goal.
class PairReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // A single run, or the median of repetitions.
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.iterations == 0 || !(single || median)) continue;
      const std::string name = run.run_name.function_name;
      const size_t slash = name.rfind('/');
      if (slash != std::string::npos) times_[name.substr(0, slash)][name.substr(slash + 1)] = run.GetAdjustedCPUTime();
    }
  }
  int PrintRatios() const {
    std::printf("\n");
    int missed = 0;
    for (const File& f : kFiles) {
      const auto t = times_.find(f.name);
      if (t == times_.end() || !t->second.count("pipeline") || !t->second.count("raw")) continue;
      const double ratio = t->second.at("pipeline") / t->second.at("raw");
      const bool met = ratio <= f.goal;
      missed += met ? 0 : 1;
      std::printf("%-18s pipeline/raw = %.3f  (goal <= %.1f: %s)", f.name, ratio, f.goal, met ? "met" : "MISSED");
      if (t->second.count("raw_255_frame_calls")) {
        std::printf("; pipeline/raw in the channel's 255-frame calls = %.3f",
                    t->second.at("pipeline") / t->second.at("raw_255_frame_calls"));
      }
      if (t->second.count("libopenmpt_4_taps")) {
        const double engines = t->second.at("pipeline") / t->second.at("libopenmpt_4_taps");
        std::printf("; pipeline/libopenmpt at 4 taps = %.3f (goal <= 1.1: %s)", engines, engines <= 1.1 ? "met" : "MISSED");
      }
      std::printf("\n");
    }
    return missed;
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
