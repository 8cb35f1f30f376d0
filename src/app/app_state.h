// The player's state for the whole run: the window and the gadgets made at start-up, the
// preset list, the file and channel in hand, and the counters and flags of the tick and
// transport handlers. One object, owned by the player's entry (RunPlayer) and shared by
// reference with TApp. GUI thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/clip_watch.h"
#include "app/level_display.h"
#include "app/preset_list.h"
#include "app/track_chain.h"
#include "app/transport_state.h"
#include "engine/frontend/t_mv_channel.h"

class GuiButton;
class GuiCanvas;
class GuiFont;
class GuiGroupBox;
class GuiLevelBar;
class GuiScrollPanel;
class GuiSlider;
class GuiWindow;
class MprisService;
class Pixmap;
class TApp;

struct AppState {
  AppState();
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // The first command-line argument: a file to open once the window is built.
  std::optional<std::string> StartFile;
  // Further files (or folders) named after it: with it, the queue to play at start-up.
  std::vector<std::string> StartQueue;
  // The start-up sequence's pauses, in milliseconds: the window stays drawn meanwhile (no
  // handler ever pauses). Tests replace it to record the pauses instead of waiting.
  std::function<void(int ms)> Sleep;
  // The time that decides how long a message stays in the status bar. Tests replace it.
  std::function<std::chrono::steady_clock::time_point()> Now;
  // Ends the process with the given code (closing the window). Tests replace it.
  std::function<void(int code)> EndProcess;
  // The settings file (settings_store.h) read at start-up and written when the window closes;
  // empty: none (tests).
  std::string SettingsFile;
  // The output selected at start-up, by name (any case). Tests leave it empty to mix by hand.
  std::string OutputDriver;

  std::unique_ptr<GuiWindow> MainWindow;  // owns every gadget below
  std::shared_ptr<Pixmap> MeterImage;
  std::shared_ptr<GuiFont> PresetFont;
  PresetArray PresetList{};
  std::string CurrentFile;
  TMvChannelPtr CurrentChannel;
  // The play queue: its files, which one CurrentChannel plays, the next ones cued ahead.
  TrackChain Queue{TrackChain::Loading::kBackground};

  GuiScrollPanel* HistoryView = nullptr;
  GuiCanvas* HistoryCanvas = nullptr;
  GuiGroupBox* MeterPanel = nullptr;
  GuiLevelBar* LeftMeter = nullptr;
  GuiLevelBar* RightMeter = nullptr;
  GuiGroupBox* MainGroup = nullptr;
  GuiSlider* VolumeSlider = nullptr;
  GuiGroupBox* ToolsPanel = nullptr;
  GuiButton* ClipLamp = nullptr;

  // The level bars and history with their capture buffer and last levels (LevelLeft,
  // LevelRight), and the clip lamp with its event count.
  std::unique_ptr<LevelDisplay> Levels;
  std::unique_ptr<ClipWatch> Clip;

  TransportState Transport;  // what plays, at what speed, Loop, the presets' hold
  int TickCount = 0;    // timer ticks since the last level-display request
  int StatusTicks = 0;  // timer ticks since the last time line
  bool NoOutput = false;  // no output device could be started: the status bar keeps saying so
  double VolumeValue = 0.0;  // last volume set from the slider, 0..1
  std::string StatusSpacer = std::string(106, ' ');  // between the times and the host name

  // Made last and destroyed first: it refers to the gadgets above.
  std::unique_ptr<TApp> App;
  // The window on the session bus (null without one); made after App, which it drives.
  std::unique_ptr<MprisService> Media;
};
