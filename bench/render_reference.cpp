// `mvplayer --render OUT.wav FILE` against the reference decoder of the file's kind writing
// the same file to a WAV, in the same run: "<kind>/source" is our render (decode, mix, float
// WAV), "<kind>/raw" the reference program (run as a child process; its CPU time is the
// child's). Prints source/raw per kind; goal: at most 1.3.
//
// Kinds whose reference program is not installed are skipped, saying so.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/commands.h"
#include "engine/frontend/engine_init.h"
#include "ratio_reporter.h"
#include "support/codecs/wavpack_fixture.h"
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

const Kind kKinds[] = {
    {"WavPack_16bit_stereo", "wvunpack", &MakeWavPack,
     [](const std::string& in, const std::string& out) {
       return std::vector<std::string>{"wvunpack", "-q", "-y", in, "-o", out};
     }},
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

MV_BENCHMARK_MAIN_WITH_RATIOS(1.3)
