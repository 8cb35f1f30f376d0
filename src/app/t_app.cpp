#include "app/t_app.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

#include "app/app_state.h"
#include "app/clock_text.h"
#include "engine/frontend/channel_functions.h"
#include "platform/event_hooks.h"
#include "platform/gui/file_requester.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_canvas.h"
#include "platform/gui/gui_font.h"
#include "platform/gui/gui_group_box.h"
#include "platform/gui/gui_slider.h"
#include "platform/gui/gui_system.h"
#include "platform/gui/gui_timer.h"
#include "platform/gui/gui_window.h"
#include "app/level_display.h"
#include "app/open_music_file.h"
#include "engine/frontend/mv_loader.h"
#include "engine/decoders/mv_music.h"
#include "app/preset_list.h"
#include "app/status_captions.h"
#include "platform/gui/url_opener.h"
#include "app/web_site.h"

namespace {

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

int ClampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

}  // namespace

TApp::TApp(AppState& state) : s_(state) {
  Gadget* tools = s_.ToolsPanel;
  Gadget* win = s_.MainWindow.get();
  using Style = GuiButton::Style;
  myload = GuiButton::Create("Open", 4, 3, 70, 19, tools, Style::Push);
  myplay = GuiButton::Create("Play", 80, 3, 70, 19, tools, Style::Push);
  mylop = GuiButton::Create("Loop", 156, 3, 70, 19, tools, Style::Toggle);
  mydivdue = GuiButton::Create("Slow", 232, 3, 50, 19, tools, Style::Toggle);
  myperdue = GuiButton::Create("Fast", 288, 3, 50, 19, tools, Style::Toggle);
  myabout = GuiButton::Create("WEB", 403, 3, 70, 19, tools, Style::Push);
  PosGroup = GuiGroupBox::Create("In progress", 18, 64, 190, 56, win);
  myslider = GuiSlider::Create(2, 3, PosGroup->ClientWidth() - 5, PosGroup->ClientHeight(), PosGroup);
  listbutt = GuiButton::Create("Place to list", 514, 25, 100, 23, win, Style::DefaultPush);
  delbutt = GuiButton::Create("Edit the list", 624, 25, 100, 23, win, Style::DefaultPush);
  for (int k = 1; k <= 10; ++k) {
    const int width = k == 4 ? 75 : 300;
    cb[k - 1] = GuiButton::Create(PresetLabel(s_.PresetList[k - 1]), 530, 70 + 30 * (k - 1), width, 33, win,
                                  Style::CheckBox);
  }
  PanGroup = GuiGroupBox::Create("Pan", 380, 64, 123, 56, win);
  mypan = GuiSlider::Create(2, 3, PanGroup->ClientWidth() - 5, PanGroup->ClientHeight(), PanGroup);
  Timer = GuiTimer::Create(kTickRate);

  LoopMode = 0;
  Status = 0;
  stato = 0;
  if (s_.PresetFont)
    for (GuiButton* box : cb) box->SetFont(*s_.PresetFont);
  s_.VolumeSlider->SetRange(0, 19);
  s_.VolumeSlider->SetValue(19);
  mypan->SetRange(-9, 9);
  mypan->SetValue(0);
  EventHooks::Add(EmitEventHook, &TApp::eventhook, this, 0);
  if (s_.StartFile) OpenAudio(*s_.StartFile, 0);
}

TApp::~TApp() {
  EventHooks::Remove(EmitEventHook, &TApp::eventhook, this);
  Timer.reset();
}

TObject* TApp::eventhook(int, TObject* data, TObject* context) {
  auto* app = dynamic_cast<TApp*>(context);
  auto* event = dynamic_cast<TEvent*>(data);
  if (app && event) app->OnEvent(*event);
  return data;
}

int TApp::OnEvent(const TEvent& event) {
  const TObject* src = event.source;
  switch (event.id) {
    case WindowClose:
      if (src && src == s_.MainWindow.get()) s_.EndProcess(0);
      break;
    case GadgetAction:
      if (!src) break;
      if (src == delbutt) {
        EditTheList();
      } else if (src == listbutt) {
        PlaceToList(s_.PresetList, s_.CurrentFile, std::array<Gadget*, 10>{cb[0], cb[1], cb[2], cb[3], cb[4], cb[5],
                                                                           cb[6], cb[7], cb[8], cb[9]});
      } else if (auto it = std::find(cb.begin(), cb.end(), src); it != cb.end()) {
        OnPreset(static_cast<int>(it - cb.begin()) + 1);
      } else if (src == myload) {
        OnOpen();
      } else if (src == mydivdue) {
        OnSlow();
      } else if (src == myperdue) {
        OnFast();
      } else if (src == myplay) {
        OnPlayPause();
      } else if (src == mylop) {
        OnLoop();
      } else if (src == myslider) {
        OnPosition(event.data);
      } else if (src == s_.VolumeSlider) {
        OnVolume(event.data);
      } else if (src == mypan) {
        OnPan(event.data);
      } else if (src == myabout) {
        OnWeb();
      }
      break;
    case TimerTick:
      OnTick(event);
      break;
    default:
      break;
  }
  return 0;
}

void TApp::OnPreset(int k) {
  GuiButton* box = cb[k - 1];
  if (stato == 0) {
    OpenAudio(s_.PresetList[k - 1], 0);
    stato = stato + 1;
    for (GuiButton* other : cb)
      if (other != box) other->SetEnabled(false);
  } else {
    stato = 0;
    if (s_.CurrentChannel) s_.CurrentChannel->Stop();
    box->SetSelected(false);
    for (GuiButton* other : cb)
      if (other != box) other->SetEnabled(true);
  }
}

void TApp::OnOpen() {
  if (s_.CurrentChannel) {
    s_.CurrentChannel->Stop();
    for (GuiButton* box : cb) box->SetEnabled(false);
    for (GuiButton* box : cb) box->SetSelected(false);
    for (GuiButton* box : cb) box->SetEnabled(true);
  }
  s_.Sleep(100);
  myload->SetText("Open");
  PollSystem();
  const std::string path = RequestFile("", MusicFileFilter(1, 1), "");
  OpenAudio(path, 0);
}

void TApp::OnWeb() {
  myabout->SetText("WEB");
  PollSystem();
  s_.MainWindow->SetStatusText(WebCaption());
  OpenUrl(WebSiteUrl());  // whether the browser came up is not looked at
  s_.Sleep(4500);
}

int TApp::OpenAudio(const std::string& path, int force) {
  myplay->SetText("Play");
  PollSystem();
  if (!IsRegularFile(path) && force == 0) return 0;
  if (s_.CurrentChannel) s_.CurrentChannel->Stop();
  PollSystem();
  s_.HistoryCanvas->PresentWithWait();
  s_.MainWindow->SetText("MV Player - " + PresetLabel(path));
  std::string why;
  const TMusicPtr music = OpenMusicFile(path, why);
  TMvChannelPtr channel = music ? CueMusic(music, LoopMode) : nullptr;
  s_.CurrentFile = path;
  if (!music) s_.MainWindow->SetStatusText(PresetLabel(path) + ": " + why);
  if (!channel) return 0;  // the previous channel stays, stopped
  s_.CurrentChannel = channel;
  starting_channel_ = true;
  PollSystem();
  myplay->SetText("Pause");
  Status = 1;
  myslider->SetRange(0, ClampToInt(GetChannelLength(channel, kUnitFrames) / kSliderBlock));
  PollSystem();
  myslider->SetEnabled(ChannelSeekable(channel) != 0);
  channel->SetPaused(0);
  starting_channel_ = false;
  RepaintDesktop();
  s_.Levels->Reset();
  return 0;
}

void TApp::OnPlayPause() {
  if (!s_.CurrentChannel) return;
  myplay->SetText("Play");
  PollSystem();
  if (Status == 0) {
    Status = 1;
    s_.CurrentChannel->SetPaused(0);
    myplay->SetText("Pause");
    s_.UserPaused = 0;
    myload->SetEnabled(true);
    PollSystem();
  } else {
    Status = 0;
    s_.CurrentChannel->SetPaused(1);
    myplay->SetText("Play");
    s_.UserPaused = 1;
    myload->SetEnabled(false);  // "Open" is not available while paused by the user
    PollSystem();
  }
  PollSystem();
  s_.Sleep(10);
}

void TApp::OnLoop() {
  if (!s_.CurrentChannel) return;
  PollSystem();
  if (LoopMode == 0) {
    mylop->SetText(">Loop<");
    LoopMode = 1;
  } else {
    LoopMode = 0;
    mylop->SetText("Loop");
  }
  SetChannelLoopMode(s_.CurrentChannel, LoopMode);
  PollSystem();
  s_.Sleep(32);
}

void TApp::OnSlow() {
  if (!s_.CurrentChannel) return;
  s_.NotSlow = s_.NotSlow == 0 ? 1 : 0;
  PollSystem();
  if (s_.NotSlow == 0) {
    s_.CurrentChannel->SetRate(0.9f);
    myperdue->SetEnabled(false);
    mydivdue->SetText("Slow");
  } else {
    s_.CurrentChannel->SetRate(1.0f);
    myperdue->SetEnabled(true);
    mydivdue->SetEnabled(false);
    mydivdue->SetEnabled(true);
  }
  PollSystem();
  s_.Sleep(10);
}

void TApp::OnFast() {
  if (!s_.CurrentChannel) return;
  s_.NotFast = s_.NotFast == 0 ? 1 : 0;
  PollSystem();
  if (s_.NotFast == 0) {
    s_.CurrentChannel->SetRate(1.1f);
    mydivdue->SetEnabled(false);
    myperdue->SetText("Fast");
  } else {
    s_.CurrentChannel->SetRate(1.0f);
    mydivdue->SetEnabled(true);
    myperdue->SetEnabled(false);
    myperdue->SetEnabled(true);
  }
  PollSystem();
  s_.Sleep(10);
}

void TApp::OnPosition(int data) {
  if (!s_.CurrentChannel) return;
  PollSystem();
  const int64_t target = static_cast<int64_t>(data) * kSliderBlock;
  s_.MainWindow->SetStatusText("In progress: " + std::to_string(target));
  SeekChannel(s_.CurrentChannel, target, kUnitFrames);
  PollSystem();
  s_.Sleep(32);
}

void TApp::OnVolume(int data) {
  if (!s_.CurrentChannel) return;
  s_.VolumeValue = data / 19.0;
  s_.MainWindow->SetStatusText("Main : " + std::to_string(static_cast<int>(s_.VolumeValue * 100.0)));
  s_.Sleep(100);
  s_.CurrentChannel->SetVolume(static_cast<float>(s_.VolumeValue));
  PollSystem();
}

void TApp::OnPan(int data) {
  if (!s_.CurrentChannel) return;
  const double pan = data / 9.0;
  s_.MainWindow->SetStatusText("Pan : " + std::to_string(static_cast<int>(pan * 100.0)));
  s_.Sleep(100);
  s_.CurrentChannel->SetPan(static_cast<float>(pan));
  PollSystem();
}

void TApp::OnTick(const TEvent& event) {
  s_.TickCount = s_.TickCount + 1;
  if (s_.UserPaused != 0) return;
  const TMvChannelPtr& channel = s_.CurrentChannel;
  if (event.source == Timer.get() && channel && !starting_channel_) {
    if (s_.TickCount > 2) {
      s_.Levels->Update(channel, s_.UserPaused);
      s_.TickCount = 0;
    }
    if (channel->Playing() == 0) {
      if (Status == 1) Status = 0;
      myplay->SetText("Play");
      return;
    }
    myslider->SetValue(ClampToInt(GetChannelPosition(channel, kUnitFrames) / kSliderBlock));
  }
  s_.StatusTicks = s_.StatusTicks + 1;
  if (s_.StatusTicks > 140) {
    const std::string length = Millisecs2Time(GetChannelLength(channel, kUnitMilliseconds), channel);
    const std::string position = Millisecs2Time(GetChannelPosition(channel, kUnitMilliseconds), channel);
    s_.MainWindow->SetStatusText(TimeLine(length, position, s_.StatusSpacer));
    PollSystem();
    s_.StatusTicks = 0;
  }
}

std::string TApp::Millisecs2Time(int64_t ms, const TChannelPtr& current) {
  if (!current) return "";
  return ClockText(ms);
}
