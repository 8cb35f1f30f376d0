// The player's level display under load, without the rest of the window: plays FILE through
// the default output driver and drives a LevelDisplay and ClipWatch the way the main loop does (a
// 136 Hz timer, Update every third tick, so about 9 columns a second; the lamp after every
// event), for SECONDS of wall time. Prints the process CPU over that time.
// Usage: bench_gui_level_display FILE [SECONDS]
// Run it on a display (Xvfb) with the output device of your choice (scripts/measure-levels.sh).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/audio_functions.h"
#include "engine/frontend/channel_functions.h"
#include "engine/frontend/engine_init.h"
#include "platform/event_queue.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_canvas.h"
#include "platform/gui/gui_level_bar.h"
#include "platform/gui/gui_scroll_panel.h"
#include "platform/gui/gui_system.h"
#include "platform/gui/gui_timer.h"
#include "platform/gui/gui_window.h"
#include "app/clip_watch.h"
#include "app/level_display.h"
#include "platform/t_audio_driver.h"
#include "platform/t_event.h"
#include "engine/frontend/t_mv_device_driver.h"

namespace {
double CpuSeconds(int who = RUSAGE_SELF) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: bench_gui_level_display FILE [SECONDS]\n", stderr);
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 60.0;
  InitGui(argc, argv);
  MvEngineInit();
  if (SelectOutputDriver(kDefaultOutputDriver) == 0) {
    std::fputs("no audio output device\n", stderr);
    return 3;
  }

  auto win = GuiWindow::Create("MV Player - levels", 32, 32, 740, 468);
  auto* view = GuiScrollPanel::Create(14, 254, 492, 174, win.get());
  auto* canvas = GuiCanvas::Create(0, 0, 8192, 149, view);
  auto* left = GuiLevelBar::Create(20, 160, 480, 14, win.get());
  auto* right = GuiLevelBar::Create(20, 180, 480, 14, win.get());
  auto* lamp = GuiButton::Create("Clip", 345, 20, 50, 19, win.get());
  lamp->SetEnabled(false);
  LevelDisplay levels(view, canvas, left, right);
  ClipWatch clip(lamp);
  levels.Prepare();

  TMvChannelPtr channel = CueMusic(std::string(argv[1]), 1);
  if (!channel) {
    std::fprintf(stderr, "cannot play %s\n", argv[1]);
    return 2;
  }
  levels.Reset();
  channel->SetPaused(0);

  auto timer = GuiTimer::Create(136.0);
  PollSystem();
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  long ticks = 0;
  double column_cpu = 0.0;  // GUI-thread CPU of the updates that drew a column
  for (;;) {
    if (WaitEvent() == TimerTick && ++ticks % 3 == 0) {
      const double before = levels.HistoryX();
      const double c0 = CpuSeconds(RUSAGE_THREAD);
      levels.Update(channel, false);
      if (levels.HistoryX() != before) column_cpu += CpuSeconds(RUSAGE_THREAD) - c0;
    }
    clip.Step(levels.LevelLeft());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (wall >= seconds) {
      const double cpu = CpuSeconds() - cpu0;
      std::printf("wall %.2f s, ticks %ld, columns %.0f (%.0f us CPU each), CPU %.3f s = %.2f%% of one core\n", wall,
                  ticks, levels.HistoryX(), 1e6 * column_cpu / std::max(levels.HistoryX(), 1.0), cpu,
                  100.0 * cpu / wall);
      std::fflush(stdout);
      break;
    }
  }
  channel->Stop();
  channel.reset();
  if (TAudioDriver* driver = CurrentAudioDriver()) driver->Shutdown();
  return 0;
}
