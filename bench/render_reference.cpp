// `mvplayer --render OUT.wav FILE` against the reference decoder of the file's kind writing
// the same file to a WAV, in the same run: "<kind>/source" is our render (decode, mix, float
// WAV), "<kind>/raw" the reference program (run as a child process; its CPU time is the
// child's). Prints source/raw per kind; goal: at most 1.3 (modules 1.1 against libopenmpt's
// player at DUMB's interpolation, 4 taps; Vorbis 1.05 against oggdec, which writes 16-bit PCM).
//
// Kinds whose reference program is not installed are skipped, saying so.
// `bench_render_reference --write-fixtures DIR` writes each kind's input file into DIR and
// exits (scripts/measure-render.sh measures whole processes with them).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/commands.h"
#include "engine/frontend/engine_init.h"
#include "ratio_reporter.h"
#include "support/codecs/vorbis_fixture.h"
#include "support/codecs/wavpack_fixture.h"
#include "support/module_writer.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

constexpr int64_t kSeconds = 60;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// Runs argv with stdout and stderr on /dev/null; true when it exits with 0.
bool Run(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (FILE* null = std::fopen("/dev/null", "w")) {
      dup2(fileno(null), 1);
      dup2(fileno(null), 2);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Installed(const std::string& program) { return Run({"sh", "-c", "command -v " + program}); }

// A file of the kind, about kSeconds long, and the reference program's command line that
// writes it as a WAV to `out`.
struct Kind {
  const char* name;
  const char* program;
  std::string (*make)(TempDir& dir);
  std::vector<std::string> (*reference)(const std::string& in, const std::string& out);
};

std::string MakeWavPack(TempDir& dir) {
  WavPackEncoding e;
  e.frames = kSeconds * 44100;
  const std::string path = dir.File("in.wv");
  WriteFile(path, EncodeWavPack(e).wv);
  return path;
}

std::string MakeVorbis(TempDir& dir) {
  VorbisEncoding e;
  e.frames = kSeconds * 44100;
  e.quality = 0.4f;
  const std::string path = dir.File("in.ogg");
  WriteFile(path, EncodeVorbis(e));
  return path;
}

// Eight channels of looped square waves at changing pitches: 8 patterns of 64 rows at speed 6
// and 64 BPM (15 s each), played as 12 orders: three minutes, the length of a real song.
std::vector<uint8_t> LongSong(std::vector<uint8_t> (*writer)(const ModuleSong&)) {
  ModuleSong spec;
  spec.channels = 8;
  spec.patterns = 8;
  spec.tempo = 64;
  spec.orders.clear();
  for (int i = 0; i < 12; ++i) spec.orders.push_back(static_cast<uint8_t>(i % 8));
  for (int s = 0; s < 4; ++s) spec.samples.push_back(SquareSample(16 + 8 * s, 16, 48));
  for (int p = 0; p < 8; ++p)
    for (int row = 0; row < 64; row += 2)
      for (int c = 0; c < 8; ++c) spec.events.push_back({p, row, c, 36 + (p * 5 + row / 2 + c * 7) % 48, 1 + c % 4});
  return writer(spec);
}

std::vector<uint8_t> S3m(const ModuleSong& song) { return MakeS3m(song); }

template <std::vector<uint8_t> (*Writer)(const ModuleSong&)>
std::string MakeModule(TempDir& dir, const char* name) {
  const std::string path = dir.File(name);
  WriteFile(path, LongSong(Writer));
  return path;
}

// libopenmpt's player rendering the first song to a float WAV (beside the input) at 44.1 kHz,
// with DUMB's interpolation (cubic: 4 taps).
std::vector<std::string> OpenMpt123(const std::string& in, const std::string&) {
  return {"openmpt123", "-q", "--force", "--subsong", "0", "--filter", "4", "--samplerate", "44100", "--render", in};
}

const Kind kKinds[] = {
    {"WavPack_16bit_stereo", "wvunpack", &MakeWavPack,
     [](const std::string& in, const std::string& out) {
       return std::vector<std::string>{"wvunpack", "-q", "-y", in, "-o", out};
     }},
    {"Vorbis_stereo", "oggdec", &MakeVorbis,
     [](const std::string& in, const std::string& out) {
       return std::vector<std::string>{"oggdec", "-Q", "-o", out, in};
     }},
    {"module_mod_8ch", "openmpt123", [](TempDir& d) { return MakeModule<&MakeMod>(d, "song.mod"); }, &OpenMpt123},
    {"module_s3m_8ch", "openmpt123", [](TempDir& d) { return MakeModule<&S3m>(d, "song.s3m"); }, &OpenMpt123},
    {"module_it_8ch", "openmpt123", [](TempDir& d) { return MakeModule<&MakeIt>(d, "song.it"); }, &OpenMpt123},
};

void BM_Ours(benchmark::State& state, const Kind* kind) {
  MvEngineInit();
  TempDir dir;
  const std::string in = kind->make(dir);
  const std::string out = dir.File("out.wav");
  std::vector<std::string> args = {"mvplayer", "--render", out, in};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  for (auto _ : state) {
    const double before = CpuSeconds(RUSAGE_SELF);
    if (RunCommandLine(static_cast<int>(argv.size()), argv.data()) != 0) state.SkipWithError("render failed");
    state.SetIterationTime(CpuSeconds(RUSAGE_SELF) - before);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_Reference(benchmark::State& state, const Kind* kind) {
  if (!Installed(kind->program)) {
    state.SkipWithError((std::string(kind->program) + " is not installed").c_str());
    return;
  }
  TempDir dir;
  const std::string in = kind->make(dir);
  const std::vector<std::string> args = kind->reference(in, dir.File("out.wav"));
  for (auto _ : state) {
    const double before = CpuSeconds(RUSAGE_CHILDREN);
    if (!Run(args)) state.SkipWithError("the reference decoder failed");
    state.SetIterationTime(CpuSeconds(RUSAGE_CHILDREN) - before);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

// Registered by hand: one pair per kind. Manual time: the CPU time of the process that
// decodes (ours, or the child's), so that a shared machine skews neither side.
const bool kRegistered = [] {
  for (const Kind& kind : kKinds) {
    benchmark::RegisterBenchmark((std::string(kind.name) + "/source").c_str(), &BM_Ours, &kind)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
    benchmark::RegisterBenchmark((std::string(kind.name) + "/raw").c_str(), &BM_Reference, &kind)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-fixtures") == 0) {
    TempDir scratch;
    for (const Kind& kind : kKinds) {
      const std::string made = kind.make(scratch);
      const std::string to = std::string(argv[2]) + "/" + kind.name + made.substr(made.rfind('.'));
      std::error_code error;
      std::filesystem::copy_file(made, to, std::filesystem::copy_options::overwrite_existing, error);
      if (error) {
        std::fprintf(stderr, "bench_render_reference: cannot write %s\n", to.c_str());
        return 1;
      }
      std::printf("%s\n", to.c_str());
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(1.3);
  benchmark::Shutdown();
  return 0;
}
