// The new file kinds rendered by the engine against their reference command-line decoders on
// the same 60 s file: MP3 against `mpg123 -w` and Ogg Opus against `opusdec`. "source" loads the
// file through the loader registry and renders it through a channel of the offline render
// driver (decoding, resampling to 44.1 kHz and mixing: what --render does before writing);
// "raw" runs the reference decoder on it, writing its WAV. Both are timed in CPU seconds (this
// thread's for the engine, the child's for the reference), and the ratio source/raw is printed
// for each kind; the goal is at most 1.3. A reference decoder that is not installed skips its
// pair.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "engine/frontend/engine_init.h"
#include "engine/frontend/mv_loader.h"
#include "engine/mix/mv_channel.h"
#include "engine/output/render_driver.h"
#include "support/codecs/mp3_fixture.h"
#include "support/codecs/opus_fixture.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

extern char** environ;

namespace {

constexpr int kSeconds = 60;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Kind {
  const char* name;
  const char* file;
  std::vector<uint8_t> (*make)();
  // The reference decoder's command line for (input, output).
  std::vector<std::string> (*command)(const std::string& in, const std::string& out);
};

std::vector<uint8_t> MakeMp3() {
  Mp3Encoding e;
  e.frames = int64_t{kSeconds} * 44100;
  e.bitrateKbps = 192;
  return EncodeMp3(e);
}

std::vector<uint8_t> MakeOpus() {
  OpusEncoding e;
  e.links[0].frames = int64_t{kSeconds} * 48000;
  e.bitrate = 128000;
  return EncodeOpus(e);
}

const Kind kKinds[] = {
    {"mp3", "in.mp3", &MakeMp3,
     [](const std::string& in, const std::string& out) { return std::vector<std::string>{"mpg123", "-q", "-w", out, in}; }},
    {"opus", "in.opus", &MakeOpus,
     [](const std::string& in, const std::string& out) { return std::vector<std::string>{"opusdec", "--quiet", in, out}; }},
};

TempDir& Dir() {
  static TempDir dir;
  return dir;
}

const std::string& FileOf(const Kind& kind) {
  static std::map<std::string, std::string> paths;
  std::string& path = paths[kind.name];
  if (path.empty()) {
    path = Dir().File(kind.file);
    if (!WriteFile(path, kind.make())) path.clear();
  }
  return path;
}

// Runs the command and answers the CPU seconds the child used, or a negative value when it
// could not run or failed.
double RunChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1.0;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void Source(benchmark::State& state, const Kind* kind) {
  MvEngineInit();
  const std::string& path = FileOf(*kind);
  std::vector<float> block(2 * 1024);
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    std::string why;
    TMusicPtr music = LoadMusic(path, &why);
    if (!music) {
      state.SkipWithError(("load failed: " + why).c_str());
      break;
    }
    RenderDriver driver;
    driver.Startup();
    IMvChannel* channel = Cue(music->Music.get(), nullptr);
    channel->SetPaused(0);
    while (channel->Playing()) {
      driver.Render(block.data(), 1024);
      benchmark::DoNotOptimize(block.data());
    }
    Mv_ReleaseChannel(channel);
    driver.Render(nullptr, 0);
    driver.Shutdown();
    state.SetIterationTime(ThreadCpuSeconds() - start);
  }
  state.counters["x_realtime"] = benchmark::Counter(kSeconds * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void Raw(benchmark::State& state, const Kind* kind) {
  const std::string& path = FileOf(*kind);
  const std::string out = Dir().File(std::string(kind->name) + "-reference.wav");
  for (auto _ : state) {
    const double seconds = RunChild(kind->command(path, out));
    if (seconds < 0) {
      state.SkipWithError("the reference decoder is not installed or failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["x_realtime"] = benchmark::Counter(kSeconds * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

// The console report, then source/raw per kind on the manual (CPU) times.
class Ratios : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.iterations == 0 || run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      const size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      times_[name.substr(0, slash)][name.substr(slash + 1, name.find('/', slash + 1) - slash - 1)] =
          run.GetAdjustedRealTime();
    }
  }
  void Print(double goal) const {
    std::printf("\n");
    for (const auto& [kind, t] : times_) {
      const auto s = t.find("source");
      const auto r = t.find("raw");
      if (s == t.end() || r == t.end() || r->second <= 0.0) continue;
      const double ratio = s->second / r->second;
      std::printf("%-6s engine render / reference decoder (CPU) = %.3f  (goal <= %.2f: %s)\n", kind.c_str(), ratio,
                  goal, ratio <= goal ? "met" : "MISSED");
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
};

const bool kRegistered = [] {
  for (const Kind& k : kKinds) {
    benchmark::RegisterBenchmark((std::string(k.name) + "/source").c_str(), &Source, &k)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
    benchmark::RegisterBenchmark((std::string(k.name) + "/raw").c_str(), &Raw, &k)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Ratios reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Print(1.3);
  benchmark::Shutdown();
  return 0;
}
