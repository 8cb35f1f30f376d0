#include "app/player.h"
#include "app/settings_store.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/app_state.h"
#include "platform/gui/embedded_blobs.h"
#include "engine/frontend/channel_functions.h"
#include "engine/frontend/engine_init.h"
#include "engine/frontend/t_mv_device_driver.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_canvas.h"
#include "platform/gui/gui_font.h"
#include "platform/gui/gui_group_box.h"
#include "platform/gui/gui_level_bar.h"
#include "platform/gui/gui_scroll_panel.h"
#include "platform/gui/gui_slider.h"
#include "platform/gui/gui_system.h"
#include "platform/gui/gui_window.h"
#include "platform/gui/pixmap.h"
#include "app/mpris_service.h"
#include "app/status_captions.h"
#include "app/t_app.h"
#include "app/window_handover.h"
#include "platform/t_audio_driver.h"

namespace {

// Qt is handed the program name only: the player's first argument is a file name and must
// never be taken as one of Qt's own options.
int gui_argc = 1;
char gui_name[] = "mvplayer";
char* gui_argv[] = {gui_name, nullptr};

// The window's state, once it is being built: what a termination signal saves.
std::atomic<AppState*> g_state{nullptr};

// Instead of Qt's abort (and core dump) when the window cannot be shown.
[[noreturn]] void ExitWithoutDisplay() {
  std::fputs("mvplayer: cannot open a window: no display (set DISPLAY or WAYLAND_DISPLAY, or use --play/--render)\n",
             stderr);
  std::fflush(stdout);
  std::_Exit(1);
}

void StartGui() { InitGui(gui_argc, gui_argv, &ExitWithoutDisplay); }

// The toolkit ends the process by exit() when the display is lost (the X connection broke):
// that ends the player as closing its window does, the settings and the session written, with
// 0. No other path of the player calls exit().
void EndAsClosedOnExit() {
  AppState* s = g_state.exchange(nullptr);
  if (s && s->App) s->App->SaveSettingsNow();
  EndPlayerProcess(0);
}

// Ctrl-C and SIGTERM end the window as closing it does, with 128 + the signal's number. Taken by
// a thread of their own (blocked in every other thread, which must start later), so that a busy
// window cannot delay them; and should the close itself not end in time, the process ends
// anyway, within 2 s of the signal.
void EndOnTerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    std::thread([sig] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      std::_Exit(128 + sig);
    }).detach();
    // The settings and the session are written on the window's thread, as a close does; before
    // the window exists there is nothing to write.
    if (g_state.load()) {
      RunOnGuiThread([sig] {
        if (AppState* s = g_state.load(); s && s->App) s->App->SaveSettingsNow();
        EndPlayerProcess(128 + sig);
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    EndPlayerProcess(128 + sig);
  }).detach();
}

}  // namespace

void StartPlayer(AppState& s) {
  RegisterEmbeddedBlobs();
  StartGui();
  MvEngineInit();
  // Without an output the player runs on silently, after saying so once. Without a server or a
  // device yet the output opens by itself once there is one; the window waits a second at most
  // for its first try.
  SetOutputStartWait(1000);
  s.NoOutput = !s.OutputDriver.empty() && SelectOutputDriver(s.OutputDriver) == 0;
  if (const std::string notice = OutputNotice(); !notice.empty()) std::fprintf(stderr, "mvplayer: %s\n", notice.c_str());
  SetAppTitle(kAppTitle);
  SetAppIdentity(MV_APP_ID, EmbeddedIconUrls());
  PollSystem();
  s.MeterImage = LoadPixmap("incbin::vu8.png");
  s.MainWindow = GuiWindow::Create(kAppTitle, 32, 32, 740, 468);
  s.MainWindow->SetStatusText(StartupCaption());
  s.Sleep(550);
  s.PresetFont = GuiFont::Load("Arial", 8, GuiFont::Plain);
  s.PresetList.fill("");
  if (const std::string why = LoadPresetList(s.PresetList); !why.empty())
    std::fprintf(stderr, "mvplayer: preset list %s not read: %s\n", kPresetListFile, why.c_str());
  s.Sleep(350);

  GuiWindow* win = s.MainWindow.get();
  s.HistoryView = GuiScrollPanel::Create(14, 254, 492, 174, win);
  s.HistoryCanvas = GuiCanvas::Create(0, 0, 8192, 149, s.HistoryView);
  s.HistoryView->FitClientToChildren(0);
  // The level bars do not exist yet; the display that draws on them replaces this one below.
  LevelDisplay(s.HistoryView, s.HistoryCanvas, nullptr, nullptr).Prepare();
  PollSystem();

  s.MeterPanel = GuiGroupBox::Create("", 14, 120, 492, 122, win);
  s.MeterPanel->Redraw();
  s.MeterPanel->SetPicture(s.MeterImage);
  s.LeftMeter = GuiLevelBar::Create(1, 18, 482, 28, s.MeterPanel);
  s.RightMeter = GuiLevelBar::Create(1, 46, 482, 28, s.MeterPanel);
  s.MeterPanel->Redraw();
  win->Redraw();
  s.MainGroup = GuiGroupBox::Create("Main", 212, 64, 164, 56, win);
  s.VolumeSlider =
      GuiSlider::Create(2, 3, s.MainGroup->ClientWidth() - 5, s.MainGroup->ClientHeight(), s.MainGroup);
  s.ToolsPanel = GuiGroupBox::Create("Tools", 18, 8, 484, 47, win, GuiGroupBox::ReportsInput);
  s.ClipLamp = GuiButton::Create("Clip", 345, 3, 50, 19, s.ToolsPanel, GuiButton::Style::Push);
  s.ClipLamp->SetEnabled(false);  // a lamp, not a button
  s.ClipLamp->SetBackgroundColor(236, 236, 236);
  // The capture buffer lives in the level display.
  s.Levels = std::make_unique<LevelDisplay>(s.HistoryView, s.HistoryCanvas, s.LeftMeter, s.RightMeter);
  s.Clip = std::make_unique<ClipWatch>(s.ClipLamp);
  win->Redraw();
  if (s.NoOutput) win->SetStatusText("No sound output device");
  else if (!s.OutputDriver.empty() && !SoundServerCaption(CurrentSoundServerState()).empty())
    win->SetStatusText(SoundServerCaption(CurrentSoundServerState()));
  PollSystem();

  s.App = std::make_unique<TApp>(s);
  s.Media = MprisService::Register(s);  // without a session bus the window works the same
}

void MainLoopStep(AppState& s) {
  WaitEvent();
  if (!s.CurrentChannel) return;
  s.Clip->Step(s.Levels->LevelLeft());
}

void RunPlayer(const std::vector<std::string>& files, bool new_window, bool enqueue) {
  EndOnTerminationSignals();
  if (!new_window) {
    if (!DisplayConfigured()) {
      // No window can open here, but a window of this session may run elsewhere.
      if (const std::optional<int> code = HandOverWithoutDisplay(files, enqueue)) EndPlayerProcess(*code);
      ExitWithoutDisplay();
    }
    StartGui();
    if (const std::optional<int> code = HandOverToRunningWindow(files, enqueue)) EndPlayerProcess(*code);
    // One window a session: a start racing this one finds the name taken and waits for ours.
    if (!ClaimWindowName()) {
      if (const std::optional<int> code = HandOverWhenReady(files)) EndPlayerProcess(*code);
    }
  }
  AppState state;
  state.SettingsFile = SettingsFilePath();
  g_state = &state;
  std::atexit(&EndAsClosedOnExit);
  if (!files.empty()) state.StartFile = files.front();
  if (files.size() > 1) state.StartQueue.assign(files.begin() + 1, files.end());
  StartPlayer(state);
  for (;;) MainLoopStep(state);
}

void EndPlayerProcess(int code) {
  // Closing the stream first: the device is released cleanly and plays no stale buffer.
  if (TAudioDriver* driver = CurrentAudioDriver()) driver->Shutdown();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
