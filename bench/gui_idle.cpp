// Prints the CPU the GUI layer uses while idle: a window and the 136 Hz timer, events taken
// with WaitEvent, for a few seconds of wall time. Offscreen platform unless one is set.
// Usage: bench_gui_idle [seconds]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/event_queue.h"
#include "platform/gui/gui_system.h"
#include "platform/gui/gui_timer.h"
#include "platform/gui/gui_window.h"

namespace {
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  EnsureGui();
  auto win = GuiWindow::Create("idle", 32, 32, 740, 468);
  auto timer = GuiTimer::Create(136.0);
  PollSystem();
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  long events = 0;
  for (;;) {
    WaitEvent();
    ++events;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (wall >= seconds) {
      const double cpu = CpuSeconds() - cpu0;
      std::printf("wall %.2f s, events %ld (%.2f/s), ticks %lld, CPU %.3f s = %.2f%% of one core\n", wall, events,
                  events / wall, static_cast<long long>(timer->Ticks()), cpu, 100.0 * cpu / wall);
      return 0;
    }
  }
}
