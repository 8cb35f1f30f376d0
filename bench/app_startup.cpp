// Prints two figures of the player window: the time from process start until the window is
// built and painted (the start-up's own pauses, 550 + 350 ms, are shown apart), and the CPU the
// whole process uses while the window sits idle with its 136 Hz timer and no file (the audio
// output's thread included when a device is there). Runs on the platform Qt is given
// (QT_QPA_PLATFORM / DISPLAY; scripts/bench-app.sh runs it under Xvfb).
// Usage: bench_app_startup [idle seconds, default 30]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app_state.h"
#include "platform/audio_functions.h"
#include "platform/gui/gui_system.h"
#include "app/player.h"
#include "platform/t_audio_driver.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double BootSeconds() {
  timespec t{};
  clock_gettime(CLOCK_BOOTTIME, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// When this process started, in seconds since boot (field 22 of /proc/self/stat, in clock
// ticks: 10 ms resolution).
double ProcessStartSeconds() {
  std::ifstream in("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22 && rest >> field; ++i) {
  }
  return std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  const double idleSeconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  const double atMain = BootSeconds();
  AppState state;
  int slept = 0;
  state.Sleep = [&slept, real = state.Sleep](int ms) {
    slept += ms;
    real(ms);
  };
  StartPlayer(state);
  PollSystem();  // the first paint of the finished window
  const double shown = BootSeconds();
  const double start = ProcessStartSeconds();
  std::printf("start-up: %.0f ms from process start to the window built and painted (%.0f ms from main);\n",
              (shown - start) * 1000.0, (shown - atMain) * 1000.0);
  std::printf("          of which the start-up's own pauses %d ms, everything else %.0f ms\n", slept,
              (shown - start) * 1000.0 - slept);
  std::printf("output:   %s\n", CurrentAudioDriver() ? "running" : "none (no device)");
  std::fflush(stdout);

  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  long events = 0;
  for (;;) {
    MainLoopStep(state);
    ++events;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (wall >= idleSeconds) {
      const double cpu = CpuSeconds() - cpu0;
      std::printf("idle:     %.1f s with the window open, no file: %ld events (%.1f/s), CPU %.3f s = %.2f%% of one core\n",
                  wall, events, events / wall, cpu, 100.0 * cpu / wall);
      std::fflush(stdout);
      EndPlayerProcess(0);
    }
  }
}
