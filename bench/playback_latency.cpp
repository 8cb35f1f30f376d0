// How soon controls are heard and how closely level reads follow what is heard, on the sound
// device (run under scripts/measure-latency.sh, which starts a private PulseAudio server with a
// null sink): the pause and resume latency, frames skipped or repeated across a pause, and the
// offset of the first level read from the start of a burst as heard. Each measured REPEAT times
// (first argument, default 5); prints the median and the worst.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/frontend/engine_init.h"
#include "platform/audio_functions.h"
#include "platform/t_audio_driver.h"
#include "engine/frontend/t_mv_device_driver.h"
#include "support/playback_timing.h"
#include "support/temp_dir.h"

namespace {

void Print(const char* what, std::vector<double> values, const char* unit, const char* goal) {
  if (values.empty()) return;
  std::sort(values.begin(), values.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
  std::printf("  %-34s median %7.1f %s, worst %7.1f %s  (%s)\n", what, values[values.size() / 2], unit, values.back(),
              unit, goal);
}

}  // namespace

int main(int argc, char** argv) {
  const int repeat = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  MvEngineInit();
  if (SelectOutputDriver(kDefaultOutputDriver) == 0) {
    std::fputs("bench_playback_latency: no audio output device\n", stderr);
    return 3;
  }
  TempDir dir;
  std::vector<double> pause, resume, continuity, glitches, meter;
  for (int i = 0; i < repeat; ++i) {
    const PauseResumeFigures p = MeasurePauseResume(dir.path());
    if (!p.error.empty()) {
      std::fprintf(stderr, "pause/resume: %s\n", p.error.c_str());
    } else {
      pause.push_back(p.pauseMs);
      resume.push_back(p.resumeMs);
      continuity.push_back(static_cast<double>(p.continuity) / 44.1);
      glitches.push_back(static_cast<double>(p.glitches));
    }
    const MeterFigures m = MeasureMeterOffset(dir.path());
    if (!m.error.empty()) {
      std::fprintf(stderr, "meter: %s\n", m.error.c_str());
    } else {
      meter.push_back(m.offsetMs);
    }
  }
  if (TAudioDriver* d = CurrentAudioDriver()) d->Shutdown();
  std::printf("playback timing on the null sink, %d runs\n", repeat);
  Print("pause heard after the call", pause, "ms", "goal <= 60 ms");
  Print("resume heard after the call", resume, "ms", "goal <= 60 ms");
  Print("resume continuity (skip + / repeat -)", continuity, "ms", "goal within 5 ms");
  Print("jumps or gaps while playing", glitches, "  ", "goal 0");
  Print("meter offset from the burst heard", meter, "ms", "goal within 30 ms");
  return pause.empty() || meter.empty() ? 1 : 0;
}
