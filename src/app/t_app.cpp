#include "app/t_app.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <iterator>

#include "app/app_state.h"
#include "app/clock_text.h"
#include "app/level_display.h"
#include "app/open_music_file.h"
#include "app/playlist_reader.h"
#include "app/preset_list.h"
#include "app/fault_message.h"
#include "app/queue_build.h"
#include "app/queue_builder.h"
#include "app/queue_window.h"
#include "app/session_store.h"
#include "app/settings_store.h"
#include "app/status_captions.h"
#include "app/web_site.h"
#include "engine/frontend/engine_init.h"
#include "engine/frontend/channel_functions.h"
#include "engine/frontend/music_file_tags.h"
#include "engine/frontend/mv_loader.h"
#include "engine/frontend/playlist_kinds.h"
#include "engine/frontend/t_mv_device_driver.h"
#include "platform/event_hooks.h"
#include "platform/gui/file_requester.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_canvas.h"
#include "platform/gui/gui_font.h"
#include "platform/gui/gui_group_box.h"
#include "platform/gui/gui_list_window.h"
#include "platform/gui/gui_shortcut.h"
#include "platform/gui/gui_slider.h"
#include "platform/gui/gui_timer.h"
#include "platform/gui/gui_window.h"
#include "platform/gui/url_opener.h"

namespace {

// The name a message shows for path: its last component, extension included.
std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

int ClampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

// A click on the position slider's track moves by about this much.
constexpr int kPageSeconds = 5;

// Slider blocks in `seconds` of a file at sampleRateHz; at least 1.
int StepBlocks(int seconds, int sampleRateHz) {
  return std::max(1, static_cast<int>(std::lround(seconds * static_cast<double>(sampleRateHz) / kSliderBlock)));
}
int PageStepBlocks(int sampleRateHz) { return StepBlocks(kPageSeconds, sampleRateHz); }

// Previous restarts the file after this much of it has played, else goes to the one before.
constexpr int64_t kPreviousRestartsAfterMs = 3000;

}  // namespace

TApp::TApp(AppState& state) : s_(state) {
  BuildControls();
  s_.Transport.LoopMode = false;
  s_.Transport.State = PlayState::kStopped;
  s_.Transport.stato = false;
  if (s_.PresetFont)
    for (GuiButton* box : cb) box->SetFont(*s_.PresetFont);
  s_.VolumeSlider->SetRange(0, 19);
  s_.VolumeSlider->SetValue(19);
  mypan->SetRange(-9, 9);
  mypan->SetValue(0);
  WireEvents();
  ApplySettings();
  if (s_.StartFile) {
    if (s_.StartQueue.empty()) {
      OpenAudio(*s_.StartFile, 0);
    } else {
      std::vector<std::string> inputs = {*s_.StartFile};
      inputs.insert(inputs.end(), s_.StartQueue.begin(), s_.StartQueue.end());
      OpenQueue(inputs, false);
    }
  } else {
    RestoreSession();
  }
}

TApp::~TApp() {
  EventHooks::Remove(EmitEventHook, &TApp::eventhook, this);
  Timer.reset();
}

void TApp::BuildControls() {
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
  myslider->SetReportOnRelease(true);  // a drag seeks once, where it ends
  listbutt = GuiButton::Create("Place to list", 514, 25, 100, 23, win, Style::DefaultPush);
  delbutt = GuiButton::Create("Edit the list", 624, 25, 100, 23, win, Style::DefaultPush);
  for (int k = 1; k <= 10; ++k) {
    const int width = k == 4 ? 75 : 300;
    cb[k - 1] = GuiButton::Create(PresetLabel(s_.PresetList[k - 1]), 530, 70 + 30 * (k - 1), width, 33, win,
                                  Style::CheckBox);
  }
  PanGroup = GuiGroupBox::Create("Pan", 380, 64, 123, 56, win);
  mypan = GuiSlider::Create(2, 3, PanGroup->ClientWidth() - 5, PanGroup->ClientHeight(), PanGroup);
  // Woken once per drawn meter frame (every 15th tick: every third tick updates the level
  // display, which draws every fifth time), its 15 ticks at once: nothing on the window moves
  // more often, and each wake-up of the window's thread costs more than the ticks' own work.
  Timer = GuiTimer::Create(kTickRate, kTickRate / 15.0);
  queueView_ = std::make_unique<QueueWindow>(s_, *this);
  queueView_->Window().OnShown([this](bool) { SaveSettingsSoon(); });

  GuiWindow& window = *s_.MainWindow;
  keyPlay = window.AddShortcut("Space");
  keyBack = window.AddShortcut("Left");
  keyForward = window.AddShortcut("Right");
  keyLouder = window.AddShortcut("Up");
  keySofter = window.AddShortcut("Down");
  keyLoop = window.AddShortcut("L");
  keyOpen = window.AddShortcut("O");
  keyOpenCtrl = window.AddShortcut("Ctrl+O");
  keyNext = window.AddShortcut("N");
  keyPrevious = window.AddShortcut("P");
  keyMinuteBack = window.AddShortcut("Shift+Left");
  keyMinuteForward = window.AddShortcut("Shift+Right");
  keyStart = window.AddShortcut("Home");
  keyEnd = window.AddShortcut("End");
  keyQueue = window.AddShortcut("Q");
  keyQueueHide = queueView_->Window().AddShortcut("Q");
  myload->SetToolTip("Open files or a folder (O or Ctrl+O)");
  myplay->SetToolTip("Play or pause (Space); next and previous file: N and P; the queue window: Q");
  mylop->SetToolTip("Loop the file (L)");
  myslider->SetToolTip(
      "Position (Left and Right: 5 seconds back or on; with Shift a minute; Home and End: start and end)");
  s_.VolumeSlider->SetToolTip("Volume (Up and Down)");
}

void TApp::WireEvents() {
  routes_ = {
      {delbutt, [this](const TEvent&) { OnEditTheList(); }},
      {listbutt, [this](const TEvent&) { OnPlaceToList(); }},
  };
  for (int k = 1; k <= 10; ++k) routes_.push_back({cb[k - 1], [this, k](const TEvent&) { OnPreset(k); }});
  const Route rest[] = {
      {myload, [this](const TEvent&) { OnOpen(); }},
      {mydivdue, [this](const TEvent&) { OnSlow(); }},
      {myperdue, [this](const TEvent&) { OnFast(); }},
      {myplay, [this](const TEvent&) { OnPlayPause(); }},
      {mylop, [this](const TEvent&) { OnLoop(); }},
      {myslider, [this](const TEvent& e) { OnPosition(e.data); }},
      {s_.VolumeSlider, [this](const TEvent& e) { OnVolume(e.data); }},
      {mypan, [this](const TEvent& e) { OnPan(e.data); }},
      {myabout, [this](const TEvent&) { OnWeb(); }},
      // The keys, after every control: each does what a click or a move of its control does.
      {keyPlay, [this](const TEvent&) { Press(myplay); }},
      {keyBack, [this](const TEvent&) { MoveSlider(myslider, myslider->Value() - myslider->PageStep()); }},
      {keyForward, [this](const TEvent&) { MoveSlider(myslider, myslider->Value() + myslider->PageStep()); }},
      {keyLouder, [this](const TEvent&) { MoveSlider(s_.VolumeSlider, s_.VolumeSlider->Value() + 1); }},
      {keySofter, [this](const TEvent&) { MoveSlider(s_.VolumeSlider, s_.VolumeSlider->Value() - 1); }},
      {keyLoop, [this](const TEvent&) { Press(mylop); }},
      {keyOpen, [this](const TEvent&) { Press(myload); }},
      {keyOpenCtrl, [this](const TEvent&) { Press(myload); }},
      {keyNext, [this](const TEvent&) { GoNext(); }},
      {keyQueue, [this](const TEvent&) { ToggleQueueWindow(); }},
      {keyQueueHide, [this](const TEvent&) { ToggleQueueWindow(); }},
      {queueView_->repeatButton, [this](const TEvent&) { SetRepeatQueue(queueView_->repeatButton->Selected()); }},
      {queueView_->shuffleButton, [this](const TEvent&) { SetShuffle(queueView_->shuffleButton->Selected()); }},
      {queueView_->saveButton, [this](const TEvent&) { queueView_->SaveAs(openFolder_); }},
      {keyPrevious, [this](const TEvent&) { GoPrevious(); }},
      {keyMinuteBack, [this](const TEvent&) { MoveSlider(myslider, myslider->Value() - minuteBlocks_); }},
      {keyMinuteForward, [this](const TEvent&) { MoveSlider(myslider, myslider->Value() + minuteBlocks_); }},
      // Home and End: the position, unless the volume or pan slider has the focus (their own
      // Home and End then move them).
      {keyStart, [this](const TEvent&) { MoveSlider(FocusedSlider(), FocusedSlider()->Minimum()); }},
      {keyEnd, [this](const TEvent&) { MoveSlider(FocusedSlider(), FocusedSlider()->Maximum()); }},
  };
  routes_.insert(routes_.end(), std::begin(rest), std::end(rest));
  s_.MainWindow->AcceptFileDrops([this](const std::vector<std::string>& paths) {
    if (OpenQueue(paths, false) == 0) ReleasePresets();  // the queue replaced whatever a preset had started
  });
  EventHooks::Add(EmitEventHook, &TApp::eventhook, this, 0);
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
      if (src && src == s_.MainWindow.get()) {
        SaveSettingsNow();
        s_.EndProcess(0);
      }
      break;
    case GadgetAction: {
      if (!src) break;
      const auto route = std::find_if(routes_.begin(), routes_.end(), [src](const Route& r) { return r.gadget == src; });
      if (route != routes_.end()) route->handler(event);
      break;
    }
    case TimerTick:
      OnTick(event);
      break;
    default:
      break;
  }
  return 0;
}

void TApp::OnPlaceToList() {
  const std::string said = PlaceToList(
      s_.PresetList, s_.CurrentFile,
      std::array<Gadget*, 10>{cb[0], cb[1], cb[2], cb[3], cb[4], cb[5], cb[6], cb[7], cb[8], cb[9]});
  if (!said.empty()) ShowMessage(said);
}

void TApp::OnPreset(int k) {
  GuiButton* box = cb[k - 1];
  TransportState& t = s_.Transport;
  if (!t.stato) {
    const std::string& entry = s_.PresetList[k - 1];
    if (entry.empty()) ShowMessage("Preset " + std::to_string(k) + " holds no file");
    presetOpening_ = k;
    const int opened = entry.empty() ? -1 : OpenAudio(entry, 0);
    presetOpening_ = 0;
    if (opened != 0) {
      box->SetSelected(false);  // the click flipped it; nothing else changes
      return;
    }
    t.stato = true;
    for (GuiButton* other : cb)
      if (other != box) other->SetEnabled(false);
  } else {
    t.stato = false;
    StopCurrent();
    box->SetSelected(false);
    for (GuiButton* other : cb)
      if (other != box) other->SetEnabled(true);
  }
}

void TApp::OnOpen() {
  if (s_.CurrentChannel) {
    StopCurrent();
    for (GuiButton* box : cb) box->SetEnabled(false);
    ReleasePresets();
  }
  s_.Transport.stato = false;  // no box holds a preset now: the next click plays its file
  myload->SetText("Open");
  const std::vector<std::string> paths = RequestFiles("", WithPlaylistFilter(MusicFileFilter(1, 1)), openFolder_);
  if (!paths.empty()) openFolder_ = std::filesystem::path(paths.front()).parent_path().string();
  if (paths.size() == 1) OpenAudio(paths.front(), 0);
  if (paths.size() > 1) OpenQueue(paths, false);  // none: the dialog was cancelled
}

void TApp::ReleasePresets() {
  for (GuiButton* box : cb) box->SetSelected(false);
  for (GuiButton* box : cb) box->SetEnabled(true);
  s_.Transport.stato = false;
}

int TApp::OpenGiven(const std::string& path) {
  const int r = OpenAudio(path, 0);
  if (r == 0) ReleasePresets();  // the new file replaced whatever a preset had started
  return r;
}

void TApp::Press(GuiButton* button) {
  if (!button || !button->Enabled()) return;
  const GadgetKind kind = button->Kind();
  if (kind == GadgetKind::ToggleButton || kind == GadgetKind::CheckBox) button->SetSelected(!button->Selected());
  OnEvent(TEvent(GadgetAction, button, button->Selected() ? 1 : 0));
}

void TApp::MoveSlider(GuiSlider* slider, int value) {
  if (!slider || !slider->Enabled()) return;
  slider->SetValue(std::clamp(value, slider->Minimum(), slider->Maximum()));
  OnEvent(TEvent(GadgetAction, slider, slider->Value()));
}

void TApp::StopCurrent() {
  if (!s_.CurrentChannel) return;
  s_.CurrentChannel->Stop();
  // Paused or ended stays so: what Play does next depends on it.
  ShowPlaying(s_.Transport.Playing() ? PlayState::kStopped : s_.Transport.State);
}

void TApp::ShowPlaying(PlayState state) {
  s_.Transport.State = state;
  myplay->SetText(state == PlayState::kPlaying ? "Pause" : "Play");
}

void TApp::NoticeEnd() {
  ShowPlaying(PlayState::kEnded);
  // Played to its end: the elapsed time is the whole file (the last time line, up to a second
  // old, showed a little less), unless a message is being read.
  if (s_.NoOutput || MessageShowing() || !s_.CurrentChannel) return;
  const std::string length = Millisecs2Time(GetChannelLength(s_.CurrentChannel, kUnitMilliseconds), s_.CurrentChannel);
  s_.MainWindow->SetStatusText(TimeLine(length, length, s_.StatusSpacer));
}

void TApp::TakeControls(TMvChannel& channel) {
  const TransportState& t = s_.Transport;
  s_.VolumeValue = s_.VolumeSlider->Value() / 19.0;
  channel.SetVolume(static_cast<float>(s_.VolumeValue));
  channel.SetPan(static_cast<float>(mypan->Value() / 9.0));
  channel.SetRate(SpeedRate(t.Speed));
}

void TApp::OnWeb() {
  myabout->SetText("WEB");
  // The caption is a message: it stays as long as any other (it used to stay while the
  // window was held up for 4.5 s).
  ShowMessage(WebCaption());
  if (!OpenUrl(WebSiteUrl(), Later("Cannot open the web site: ")))
    ShowMessage("Cannot open the web site: no program opens web addresses");
}

void TApp::OnEditTheList() {
  const std::string why = EditTheList(Later("Cannot open " + std::string(kPresetListFile) + " in an editor: "));
  if (!why.empty()) ShowMessage("Cannot open " + std::string(kPresetListFile) + " in an editor: " + why);
}

OpenFailure TApp::Later(const std::string& prefix) {
  // The opener reports after the handler has returned, possibly after this object has gone.
  return [alive = std::weak_ptr<bool>(alive_), this, prefix](const std::string& why) {
    if (alive.lock()) ShowMessage(prefix + why);
  };
}

int TApp::OpenAudio(const std::string& path, int /*force*/) {
  if (path.empty()) return -1;
  std::error_code ec;
  // A folder, a playlist or a cue sheet is a queue of what it holds.
  if (std::filesystem::is_directory(path, ec) || IsListFile(path)) return OpenQueue({path}, false);
  if (StartFile(path) != 0) return -1;
  // A file on its own (a preset, a drop of one, the bus's OpenUri) is a queue of one.
  s_.Queue.SetTracks(std::vector<QueueEntry>{EntryOf(path)}, 0);
  QueueEdited();
  LearnCurrentLength();
  ShowTrack();
  return 0;
}

struct TApp::PendingBuild {
  enum Mode { kReplace, kEnqueue, kInsert };
  std::unique_ptr<QueueBuild> build;
  std::vector<std::string> inputs;
  Mode mode = kReplace;
  size_t at = 0;         // kInsert: where the entries go
  size_t added = 0;      // entries added to the queue so far
  bool started = false;  // kReplace: the queue is in hand and plays
  std::vector<TrackChain::Skipped> leftOut;
  size_t beyondBound = 0;
  int preset = 0;  // the preset box that opened it (1..10), released when nothing plays
  // Entries read after the first ones, added to the queue a few times a second rather than on
  // every tick (each addition refreshes the queue window and tells the bus).
  std::vector<QueueEntry> held;
  std::chrono::steady_clock::time_point lastAdded{};
  std::function<void(const std::string& error)> answered;  // called once, then cleared

  void Answer(const std::string& error) {
    if (auto answer = std::exchange(answered, nullptr)) answer(error);
  }
};

int TApp::OpenQueue(const std::vector<std::string>& inputs, bool enqueue,
                    std::function<void(const std::string& error)> answered) {
  if (inputs.empty()) return -1;
  const bool adding = enqueue && ((s_.CurrentChannel && s_.Queue.Count() > 0) || QueueBuilding());
  if (!adding) {
    // A new queue: what was still being read for the one before is dropped.
    for (const std::unique_ptr<PendingBuild>& build : builds_) build->Answer("");
    builds_.clear();
    replaced_ = true;
  }
  StartBuild(inputs, adding ? PendingBuild::kEnqueue : PendingBuild::kReplace, 0, std::move(answered));
  return 0;
}

void TApp::StartBuild(const std::vector<std::string>& inputs, int mode, size_t at,
                      std::function<void(const std::string& error)> answered) {
  auto pending = std::make_unique<PendingBuild>();
  pending->inputs = inputs;
  pending->mode = static_cast<PendingBuild::Mode>(mode);
  pending->at = at;
  pending->preset = presetOpening_;
  pending->answered = std::move(answered);
  pending->build = std::make_unique<QueueBuild>(inputs, mode == PendingBuild::kReplace);
  builds_.push_back(std::move(pending));
}

void TApp::PollQueueBuild() {
  if (applying_) return;  // re-entered through a poll of system messages while applying
  while (!builds_.empty()) {
    std::unique_ptr<PendingBuild> build = std::move(builds_.front());
    builds_.pop_front();
    applying_ = true;
    replaced_ = false;
    const bool done = ApplyBuild(*build);
    applying_ = false;
    if (replaced_) {
      build->Answer("");  // a new queue came meanwhile: this one is dropped
      continue;
    }
    if (!done) {
      builds_.push_front(std::move(build));
      return;
    }
  }
}

bool TApp::ApplyBuild(PendingBuild& b) {
  QueueBuild::Batch batch = b.build->Take();
  b.leftOut.insert(b.leftOut.end(), batch.leftOut.begin(), batch.leftOut.end());
  b.beyondBound += batch.beyondBound;
  const bool queueInHand = s_.CurrentChannel && s_.Queue.Count() > 0;
  if (!batch.entries.empty()) {
    if (b.mode != PendingBuild::kReplace && b.added == 0 && !queueInHand) {
      // Added to a queue that came to nothing meanwhile: these become the queue.
      b.mode = PendingBuild::kReplace;
      skippedAtLoad_.clear();
      s_.Queue.SetTracks(std::move(batch.entries), 0);
      b.started = PlayQueued(0, +1);
      if (!b.started) QueueEdited();
    } else if (b.mode != PendingBuild::kReplace || b.started) {
      b.held.insert(b.held.end(), std::make_move_iterator(batch.entries.begin()),
                    std::make_move_iterator(batch.entries.end()));
    } else if (!b.started && batch.firstMusic) {
      // The first playable entry, loaded on the build's thread, plays as it was loaded.
      skippedAtLoad_.clear();
      if (StartMusic(batch.entries.front().path, batch.firstMusic, "") == 0) {
        s_.Queue.SetTracks(std::move(batch.entries), 0);
        b.started = true;
        QueueEdited();
        LearnCurrentLength();
        ShowTrack();
      } else {
        b.leftOut.push_back({batch.entries.front().path, "no sound in it"});
        batch.entries.erase(batch.entries.begin());
        if (!batch.entries.empty()) {
          s_.Queue.SetTracks(std::move(batch.entries), 0);
          b.started = PlayQueued(0, +1);
          if (!b.started) QueueEdited();
        }
      }
    }
  }
  const auto now = std::chrono::steady_clock::now();
  if (!b.held.empty() && (batch.done || b.added == 0 || now - b.lastAdded >= std::chrono::milliseconds(250))) {
    b.lastAdded = now;
    const size_t n = b.held.size();
    if (b.mode == PendingBuild::kReplace) {
      s_.Queue.Append(b.held);
      NotifyQueue();
      ShowTrack();  // the title's count
    } else {
      const size_t at = b.mode == PendingBuild::kInsert ? std::min(b.at + b.added, s_.Queue.Count()) : s_.Queue.Count();
      InsertIntoQueue(at, b.held);
    }
    b.added += n;
    b.held.clear();
  }
  if (b.started || b.added > 0) b.Answer("");
  if (!batch.done) return false;
  const std::string leftOut = LeftOutMessage(b.leftOut, b.beyondBound);
  if (b.mode == PendingBuild::kReplace && b.started) {
    if (!leftOut.empty()) ShowMessage(leftOut);
  } else if (b.mode != PendingBuild::kReplace && b.added > 0) {
    const std::string added = std::to_string(b.added) + (b.added == 1 ? " file" : " files") + " added to the queue";
    ShowMessage(leftOut.empty() ? added : added + "; " + leftOut);
  } else {
    // Nothing played or was added: the window stays as it was. One name given: said as for a
    // single file.
    const std::vector<std::string>& inputs = b.inputs;
    std::error_code ec;
    if (inputs.size() == 1 && b.leftOut.size() == 1 && !std::filesystem::is_directory(inputs.front(), ec)) {
      ShowMessage("Cannot play \"" + FileName(inputs.front()) + "\": " + b.leftOut.front().why);
    } else if (inputs.size() == 1 && b.leftOut.empty()) {
      ShowMessage("Cannot play \"" + FileName(inputs.front()) + "\": no playable file in it");
    } else {
      ShowMessage(leftOut.empty() ? "No playable file in what was given" : leftOut);
    }
    // A preset box that opened it holds nothing.
    if (b.preset > 0 && s_.Transport.stato && cb[b.preset - 1]->Selected()) {
      cb[b.preset - 1]->SetSelected(false);
      ReleasePresets();
    }
    b.Answer(s_.MainWindow->StatusText());
  }
  return true;
}

void TApp::InsertIntoQueue(size_t at, const std::vector<QueueEntry>& entries) {
  s_.Queue.Edit().Insert(at, entries);
  QueueEdited();
  ShowTrack();
}

void TApp::QueueEdited() {
  s_.Queue.QueueChanged();
  NotifyQueue();
}

void TApp::NotifyQueue() {
  SaveSettingsSoon();  // the session changed
  if (queueView_) queueView_->Refresh();
  if (onQueueChanged_) onQueueChanged_();
}

void TApp::LearnCurrentLength() {
  if (queueView_ && s_.CurrentChannel && s_.Queue.Current() != PlayQueue::kNone)
    queueView_->SetLength(s_.Queue.Queue().CurrentId(), GetChannelLength(s_.CurrentChannel, kUnitMilliseconds));
}

int TApp::InsertGiven(const std::vector<std::string>& inputs, size_t before) {
  if ((!s_.CurrentChannel || s_.Queue.Count() == 0) && !QueueBuilding()) return OpenQueue(inputs, false);
  if (inputs.empty()) return -1;
  StartBuild(inputs, PendingBuild::kInsert, before);
  return 0;
}

void TApp::ToggleQueueWindow() {
  if (!queueView_) return;
  GuiListWindow& w = queueView_->Window();
  if (w.Shown()) {
    w.Hide();
  } else {
    w.Show();
    queueView_->Refresh();
  }
}

void TApp::Say(const std::string& text) { ShowMessage(text); }

bool TApp::PlayQueued(size_t index, int direction, bool chosen) {
  const PlayQueue& queue = s_.Queue.Queue();
  // The entries that cannot be played are passed over in play order, each at most once.
  for (size_t tries = 0; index != PlayQueue::kNone && index < queue.Count() && tries < queue.Count(); ++tries) {
    if (StartFile(queue.Entry(index).path) == 0) {
      if (chosen) {
        s_.Queue.JumpTo(index);
      } else {
        s_.Queue.StepTo(index);
      }
      ShowTrack();
      NotifyQueue();
      LearnCurrentLength();
      return true;
    }
    index = direction < 0 ? queue.PreviousOf(index) : queue.NextOf(index);
  }
  return false;
}

bool TApp::PlayEntry(size_t index) { return PlayQueued(index, +1, true); }

bool TApp::CanGoNext() const { return s_.CurrentChannel && s_.Queue.Queue().Next() != PlayQueue::kNone; }
bool TApp::CanGoPrevious() const { return s_.CurrentChannel && s_.Queue.Queue().Previous() != PlayQueue::kNone; }

void TApp::GoNext() {
  if (CanGoNext()) PlayQueued(s_.Queue.Queue().Next(), +1);
}

void TApp::GoPrevious() {
  if (!s_.CurrentChannel) return;
  if (GetChannelPosition(s_.CurrentChannel, kUnitMilliseconds) < kPreviousRestartsAfterMs) {
    if (CanGoPrevious()) PlayQueued(s_.Queue.Queue().Previous(), -1);
    return;
  }
  // Later in the file: it starts again, by the position slider as a move to its start would,
  // or anew when it cannot be sought in or has ended.
  if (myslider->Enabled() && s_.CurrentChannel->Playing()) {
    MoveSlider(myslider, 0);
  } else {
    PlayQueued(s_.Queue.Current(), +1);
  }
}

void TApp::SetRepeatQueue(bool on) {
  s_.Queue.Edit().SetRepeat(on);
  QueueEdited();
  SaveSettingsSoon();
}

void TApp::SetShuffle(bool on) {
  s_.Queue.Edit().SetShuffle(on);
  QueueEdited();
  SaveSettingsSoon();
}

void TApp::RemoveFromQueue(const std::vector<size_t>& rows) {
  PlayQueue& queue = s_.Queue.Edit();
  queue.Remove(rows);
  if (queue.Empty()) {
    // Nothing left to play: the file in hand stops.
    StopCurrent();
    ShowPlaying(PlayState::kEnded);
    QueueEdited();
    return;
  }
  if (queue.CurrentRemoved()) {
    // The playing entry went: the one after it plays (or stands ready, when paused or ended).
    const size_t next = queue.Current();
    if (s_.Transport.Playing()) {
      QueueEdited();
      PlayQueued(next, +1);
      return;
    }
    // Paused or ended: the removed file stops, and Play starts the one after it.
    StopCurrent();
    startCurrentOnPlay_ = true;
    QueueEdited();
    return;
  }
  QueueEdited();
  ShowTrack();
}

void TApp::MoveInQueue(const std::vector<size_t>& rows, size_t to) {
  s_.Queue.Edit().Move(rows, to);
  QueueEdited();
  ShowTrack();
}

GuiSlider* TApp::FocusedSlider() const {
  if (s_.VolumeSlider->HasFocus()) return s_.VolumeSlider;
  if (mypan->HasFocus()) return mypan;
  return myslider;
}

void TApp::ApplySettings() {
  if (s_.SettingsFile.empty()) return;
  const PlayerSettings settings = LoadSettings(s_.SettingsFile);
  s_.VolumeSlider->SetValue(settings.volume);
  s_.VolumeValue = settings.volume / 19.0;
  mypan->SetValue(settings.pan);
  // Through the buttons' own handlers, so that look and state agree as after a click.
  if (settings.loop) Press(mylop);
  if (settings.speed == PlaySpeed::kSlow) Press(mydivdue);
  if (settings.speed == PlaySpeed::kFast) Press(myperdue);
  openFolder_ = settings.folder;
  if (settings.repeatQueue) Press(queueView_->repeatButton);
  if (settings.shuffle) Press(queueView_->shuffleButton);
  GuiListWindow& queue = queueView_->Window();
  if (settings.queueX != -1 && settings.queueW > 0 && settings.queueH > 0)
    queue.SetFrame(settings.queueX, settings.queueY, settings.queueW, settings.queueH);
  if (settings.queueWindow) queue.Show();
  resume_ = settings.resume;
  resampler_ = settings.resampler;
  Mv_SetResampler(resampler_.c_str());
  s_.Queue.SetReplayGain(settings.replayGain);
}

void TApp::RestoreSession() {
  if (s_.SettingsFile.empty() || !resume_) return;
  std::optional<PlayerSession> session = LoadSession(SessionFilePath(s_.SettingsFile));
  if (!session) return;
  const size_t current = session->current;
  const int64_t position = session->positionMs;
  const bool paused = session->paused;
  s_.Queue.SetTracks(std::move(session->entries), current);
  if (!PlayQueued(current, +1)) {
    QueueEdited();
    return;
  }
  if (s_.Queue.Current() == current && position > 0 && s_.CurrentChannel->_music) {
    // Through the position slider, as a move by the user would go.
    const int64_t rate = s_.CurrentChannel->_music->GetSampleRate();
    MoveSlider(myslider, ClampToInt(position * rate / 1000 / kSliderBlock));
  }
  if (paused) Press(myplay);
}

void TApp::SaveSettingsSoon() { saveDue_ = s_.Now() + kSaveDelay; }

void TApp::SaveSettingsNow() {
  saveDue_.reset();
  if (s_.SettingsFile.empty()) return;
  PlayerSettings settings;
  settings.volume = s_.VolumeSlider->Value();
  settings.pan = mypan->Value();
  settings.loop = s_.Transport.LoopMode;
  settings.speed = s_.Transport.Speed;
  settings.folder = openFolder_;
  settings.repeatQueue = s_.Queue.Queue().Repeat();
  settings.shuffle = s_.Queue.Queue().Shuffle();
  const GuiListWindow& queue = queueView_->Window();
  settings.queueWindow = queue.Shown();
  settings.queueX = queue.X();
  settings.queueY = queue.Y();
  settings.queueW = queue.Width();
  settings.queueH = queue.Height();
  settings.resume = resume_;
  settings.resampler = resampler_;
  settings.replayGain = s_.Queue.replayGain();
  SaveSettings(s_.SettingsFile, settings);
  PlayerSession session;
  if (resume_ && s_.CurrentChannel && s_.Queue.Current() != PlayQueue::kNone) {
    session.entries = s_.Queue.Queue().Entries();
    session.current = s_.Queue.Current();
    session.positionMs = s_.Transport.State == PlayState::kEnded
                             ? 0
                             : std::max<int64_t>(0, GetChannelPosition(s_.CurrentChannel, kUnitMilliseconds));
    session.paused = !s_.Transport.Playing();
  }
  SaveSession(SessionFilePath(s_.SettingsFile), session);
}

void TApp::ShowTrack() {
  // The tags the playing file's decoder read (every call follows the start of a file or a join).
  const MusicTags tags = s_.CurrentChannel && s_.CurrentChannel->_music ? s_.CurrentChannel->_music->Tags()
                                                                         : MusicFileTags(s_.CurrentFile);
  std::string name = PresetLabel(s_.CurrentFile);
  if (!tags.title.empty()) name = tags.artist.empty() ? tags.title : tags.artist + " \u2013 " + tags.title;
  std::string title = "MV Player - " + name;
  if (s_.Queue.Count() > 1 && s_.Queue.Current() != PlayQueue::kNone) {
    title += " (" + std::to_string(s_.Queue.Current() + 1) + "/" + std::to_string(s_.Queue.Count()) + ")";
  }
  s_.MainWindow->SetText(title);
  const TMvChannelPtr& channel = s_.CurrentChannel;
  if (!channel) return;
  myslider->SetRange(0, ClampToInt(GetChannelLength(channel, kUnitFrames) / kSliderBlock));
  const int rate = channel->_music ? channel->_music->GetSampleRate() : 44100;
  myslider->SetPageStep(PageStepBlocks(rate));
  minuteBlocks_ = StepBlocks(60, rate);
  myslider->SetEnabled(ChannelSeekable(channel) != 0);
}

void TApp::FollowQueue() {
  const TMvChannelPtr& channel = s_.CurrentChannel;
  if (!channel) return;
  const TMusicPtr ending = channel->_music;  // the file that plays until the next join
  const std::string endingFile = s_.CurrentFile;
  if (s_.Queue.Poll(*channel)) {
    s_.CurrentFile = s_.Queue.CurrentEntry().path;
    ShowTrack();
    const std::string said = ChecksumCaption(ending ? ending->Verdict() : ChecksumVerdict::kNone, FileName(endingFile));
    if (!said.empty()) ShowMessage(said);
    NotifyQueue();
  }
  for (const auto& [id, ms] : s_.Queue.TakeLearnedLengths())
    if (queueView_) queueView_->SetLength(id, ms);
  if (const std::optional<size_t> restart = s_.Queue.TakeRestart()) {
    // The channel went on to an entry the queue no longer plays next.
    if (*restart == PlayQueue::kNone || !PlayQueued(*restart, +1)) {
      StopCurrent();
      NoticeEnd();
    }
    return;
  }
  // Files that turned out unplayable when their turn came (the queue was built from their first
  // bytes only): said as the files left out when the queue was read, counted over the queue.
  const std::vector<TrackChain::Skipped> skipped = s_.Queue.TakeSkipped();
  if (!skipped.empty()) {
    skippedAtLoad_.insert(skippedAtLoad_.end(), skipped.begin(), skipped.end());
    ShowMessage(LeftOutMessage(skippedAtLoad_));
  }
  // Ended before the next file was ready: it starts on a channel of its own.
  // A file that broke stops the queue there, with why (the timer's end handling says it).
  if (channel->Playing() == 0 && s_.Transport.Playing() && !s_.Transport.LoopMode &&
      ChannelReadError(channel).empty()) {
    if (const std::optional<size_t> next = s_.Queue.NextAfterEnd()) PlayQueued(*next, +1);
  }
}

int TApp::StartFile(const std::string& path) {
  if (path.empty()) return -1;
  startCurrentOnPlay_ = false;
  std::string why;
  const TMusicPtr music = OpenMusicFile(path, &why);
  return StartMusic(path, music, why);
}

int TApp::StartMusic(const std::string& path, const TMusicPtr& music, const std::string& why) {
  startCurrentOnPlay_ = false;
  if (music) s_.Queue.ApplyGain(*music);
  // Cued (paused) and set up before anything else changes: a file that cannot be played
  // leaves the window and the channel in hand as they were.
  const TMvChannelPtr channel = music ? CueMusic(music, s_.Transport.LoopMode ? 1 : 0) : nullptr;
  if (!channel) {
    ShowMessage("Cannot play \"" + FileName(path) + "\": " + (why.empty() ? "no sound in it" : why));
    return -1;
  }
  TakeControls(*channel);
  if (s_.CurrentChannel) s_.CurrentChannel->Stop();
  s_.HistoryCanvas->PresentWithWait();
  s_.MainWindow->SetText("MV Player - " + PresetLabel(path));
  s_.CurrentFile = path;
  s_.CurrentChannel = channel;
  starting_channel_ = true;
  // Whatever came before (paused by the user, ended), the new file plays with a live display.
  ShowPlaying(PlayState::kPlaying);
  myload->SetEnabled(true);
  myslider->SetRange(0, ClampToInt(GetChannelLength(channel, kUnitFrames) / kSliderBlock));
  myslider->SetPageStep(PageStepBlocks(music->GetSampleRate()));
  myslider->SetEnabled(ChannelSeekable(channel) != 0);
  channel->SetPaused(0);
  starting_channel_ = false;
  s_.Levels->Reset();
  return 0;
}

void TApp::OnPlayPause() {
  const TMvChannelPtr& channel = s_.CurrentChannel;
  if (!channel) return;
  TransportState& t = s_.Transport;
  if (t.Playing() && channel->Playing() == 0) {
    NoticeEnd();  // it ended before a tick could show it: a click on "Pause" only shows that
    return;
  }
  if (!t.Playing() && startCurrentOnPlay_ && s_.Queue.Current() != PlayQueue::kNone) {
    startCurrentOnPlay_ = false;
    PlayQueued(s_.Queue.Current(), +1);
    return;
  }
  SaveSettingsSoon();
  myplay->SetText("Play");
  if (!t.Playing()) {
    if (t.State == PlayState::kEnded) {
      // The queue played to its end: Play starts it again (a file on its own, from its start).
      const PlayQueue& queue = s_.Queue.Queue();
      if (queue.Count() > 1 && queue.Next() == PlayQueue::kNone && !queue.RoundOrder().empty()) {
        PlayQueued(queue.RoundOrder().front(), +1);
        return;
      }
      SeekChannel(channel, 0, kUnitFrames);
    }
    channel->SetPaused(0);
    ShowPlaying(PlayState::kPlaying);
    myload->SetEnabled(true);
  } else {
    channel->SetPaused(1);
    ShowPlaying(PlayState::kPaused);
    myload->SetEnabled(false);  // "Open" is not available while paused by the user
  }
}

// Loop, Slow and Fast take their state from their own pressed look (the platform has flipped
// it when the handler runs), with a file or without: look and state cannot disagree, and the
// next file opened takes them as they stand.
void TApp::OnLoop() {
  bool& loop = s_.Transport.LoopMode;
  loop = mylop->Selected();
  mylop->SetText(loop ? ">Loop<" : "Loop");
  SaveSettingsSoon();
  if (s_.CurrentChannel) SetChannelLoopMode(s_.CurrentChannel, loop ? 1 : 0);
}

void TApp::OnSlow() {
  const bool slow = mydivdue->Selected();
  s_.Transport.Speed = slow ? PlaySpeed::kSlow : PlaySpeed::kNormal;
  SaveSettingsSoon();
  if (slow) {
    if (s_.CurrentChannel) s_.CurrentChannel->SetRate(SpeedRate(PlaySpeed::kSlow));
    myperdue->SetEnabled(false);
    mydivdue->SetText("Slow");
  } else {
    if (s_.CurrentChannel) s_.CurrentChannel->SetRate(1.0f);
    myperdue->SetEnabled(true);
    mydivdue->SetEnabled(true);
  }
}

void TApp::OnFast() {
  const bool fast = myperdue->Selected();
  s_.Transport.Speed = fast ? PlaySpeed::kFast : PlaySpeed::kNormal;
  SaveSettingsSoon();
  if (fast) {
    if (s_.CurrentChannel) s_.CurrentChannel->SetRate(SpeedRate(PlaySpeed::kFast));
    mydivdue->SetEnabled(false);
    myperdue->SetText("Fast");
  } else {
    if (s_.CurrentChannel) s_.CurrentChannel->SetRate(1.0f);
    mydivdue->SetEnabled(true);
    myperdue->SetEnabled(true);
  }
}

// The seek goes first and nothing waits after it: the window is drawn when the handler returns,
// and a seek from the bus is answered then.
void TApp::OnPosition(int data) {
  if (!s_.CurrentChannel) return;
  const int64_t target = static_cast<int64_t>(data) * kSliderBlock;
  SeekChannel(s_.CurrentChannel, target, kUnitFrames);
  ShowValue("In progress: " + std::to_string(target));
}

void TApp::OnVolume(int data) {
  SaveSettingsSoon();
  if (!s_.CurrentChannel) return;
  s_.VolumeValue = data / 19.0;
  ShowValue("Main : " + std::to_string(static_cast<int>(s_.VolumeValue * 100.0)));
  s_.CurrentChannel->SetVolume(static_cast<float>(s_.VolumeValue));
}

void TApp::OnPan(int data) {
  SaveSettingsSoon();
  if (!s_.CurrentChannel) return;
  const double pan = data / 9.0;
  ShowValue("Pan : " + std::to_string(static_cast<int>(pan * 100.0)));
  s_.CurrentChannel->SetPan(static_cast<float>(pan));
}

void TApp::OnTick(const TEvent& event) {
  if (event.source == Timer.get()) PollQueueBuild();
  if (saveDue_ && event.source == Timer.get() && s_.Now() >= *saveDue_) SaveSettingsNow();
  s_.TickCount = s_.TickCount + 1;
  const TMvChannelPtr& channel = s_.CurrentChannel;
  if (s_.Transport.State == PlayState::kPaused) {
    // Only the meters go on, showing that nothing is heard; the slider and the status line stay.
    if (event.source == Timer.get() && channel && s_.TickCount > 2) {
      s_.Levels->Update(channel, true);
      s_.TickCount = 0;
    }
    return;
  }
  if (event.source == Timer.get() && channel && !starting_channel_) {
    if (s_.TickCount > 2) {
      // Nothing is heard while the output has no server: the meters fall to zero, as paused.
      s_.Levels->Update(channel, CurrentSoundServerState() != SoundServerState::Running);
      s_.TickCount = 0;
    }
    const TMvChannel* before = channel.get();
    FollowQueue();
    if (s_.CurrentChannel.get() != before) return;  // the next file started on a channel of its own
    SayDamageSkipped(channel);
    if (channel->Playing() == 0) {
      if (s_.Transport.Playing()) {
        NoticeEnd();  // every stop of ours leaves kPlaying: it ended, or its file broke
        const std::string broke = ChannelReadError(channel);
        if (!broke.empty())
          ShowMessage("\"" + FileName(s_.CurrentFile) + "\": " +
                      DescribeFault(broke, GetChannelPosition(channel, kUnitMilliseconds),
                                    GetChannelLength(channel, kUnitMilliseconds))
                          .text);
        const std::string said = broke.empty() && channel->_music
                                     ? ChecksumCaption(channel->_music->Verdict(), FileName(s_.CurrentFile))
                                     : "";
        if (!said.empty()) ShowMessage(said);
      }
      myplay->SetText("Play");
      return;
    }
    // Not while the user holds the handle: it would jump back under the mouse.
    if (!myslider->Dragging())
      myslider->SetValue(ClampToInt(GetChannelPosition(channel, kUnitFrames) / kSliderBlock));
  }
  s_.StatusTicks = s_.StatusTicks + 1;
  if (s_.StatusTicks > 140) {
    s_.StatusTicks = 0;
    // Without an output nothing moves: the time line would only hide why.
    if (s_.NoOutput) return;
    // The output reopens on its own (a sound server that came gets its own driver); the file,
    // its position and the controls stay as they are.
    KeepPreferredOutput();
    const SoundServerState server = CurrentSoundServerState();
    if (server != SoundServerState::Running && server != SoundServerState::Starting) {
      s_.MainWindow->SetStatusText(SoundServerCaption(server));
      return;
    }
    // A message is read first.
    if (MessageShowing()) return;
    const std::string length = Millisecs2Time(GetChannelLength(channel, kUnitMilliseconds), channel);
    const std::string position = Millisecs2Time(GetChannelPosition(channel, kUnitMilliseconds), channel);
    s_.MainWindow->SetStatusText(TimeLine(length, position, s_.StatusSpacer));
  }
}

// Damage the decoder skipped and played on past: said once a file, in the command line's words.
void TApp::SayDamageSkipped(const TMvChannelPtr& channel) {
  const int64_t at = ChannelSkippedDamageMs(channel);
  const void* music = channel->_music ? channel->_music->Music.get() : nullptr;
  if (at < 0 || music == nullptr || music == damageSaidFor_) return;
  damageSaidFor_ = music;
  // Appended piecewise: GCC 12 at -O2 warns falsely (-Wstringop-overflow) on "…" + a temporary.
  std::string text = "\"";
  text += FileName(s_.CurrentFile);
  text += "\": ";
  text += SkippedDamageText(at);
  ShowMessage(text);
}

void TApp::ShowMessage(const std::string& text) {
  s_.MainWindow->SetStatusText(text);
  messageShownAt_ = s_.Now();
}

void TApp::ShowValue(const std::string& text) {
  s_.MainWindow->SetStatusText(text);
  messageShownAt_.reset();  // the value replaces any message
}

bool TApp::MessageShowing() const {
  return messageShownAt_ && s_.Now() - *messageShownAt_ < kMessageHold;
}

std::string TApp::Millisecs2Time(int64_t ms, const TChannelPtr& current) {
  if (!current) return "";
  return ClockText(ms);
}
