// The player's application object: owns the transport buttons, the position and pan sliders,
// the list buttons, the ten preset check boxes and the 136 Hz timer, catches every emitted
// event through an emit hook and dispatches it to its handlers. One exists, made at the end
// of start-up. GUI thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/queue_entry.h"
#include "app/transport_state.h"
#include "app/track_chain.h"
#include "engine/frontend/t_music.h"
#include "platform/t_channel.h"
#include "platform/t_event.h"
#include "platform/t_object.h"

struct AppState;
class GuiButton;
class GuiGroupBox;
class GuiShortcut;
class GuiSlider;
class GuiTimer;
class QueueWindow;
class TMvChannel;

// The version here is the project's (CMakeLists.txt), which --version, the man page and the
// package give.
inline constexpr char kAppTitle[] = "MV Player V3.05";
inline constexpr double kTickRate = 136.0;  // timer ticks a second
inline constexpr int kSliderBlock = 512;    // sample frames per step of the position slider
// A message in the status bar stays at least this long, unless another text replaces it.
inline constexpr std::chrono::seconds kMessageHold{5};

class TApp : public TObject {
 public:
  // Builds the controls into state's window (whose start-up gadgets must exist), sets up the
  // fields, fonts and slider ranges, wires the events and, when state names a start file,
  // opens it.
  explicit TApp(AppState& state);
  ~TApp() override;
  TApp(const TApp&) = delete;
  TApp& operator=(const TApp&) = delete;

  // The emit hook: hands data, as an event, to context's OnEvent when context is a TApp.
  // Answers data unchanged, so the event goes on to the queue and later hooks.
  static TObject* eventhook(int id, TObject* data, TObject* context);
  // Dispatches by kind, then by source. Answers 0.
  virtual int OnEvent(const TEvent& event);
  // Loads path and starts it with the controls as they stand (volume, pan, rate, loop), in the
  // playing state whatever came before. Answers 0. A path that names no file, or one no loader
  // accepts, changes nothing but the status bar, which says why; that answers -1, as does an
  // empty path (which says nothing). force is not looked at: every path gets the same checks.
  virtual int OpenAudio(const std::string& path, int force);
  // A file handed over from outside the window (dropped on it, or sent by another start of the
  // program): OpenAudio, and when it plays, the preset boxes are released as Open leaves them.
  // Answers what OpenAudio answered.
  int OpenGiven(const std::string& path);
  // The files and folders given become the queue (a folder: its playable files in natural
  // order, then its subfolders', to any depth), which plays from its first file; with
  // `enqueue` and a queue in hand they are added to its end instead. They are read on a
  // thread of their own (QueueBuild): the first playable file starts as soon as it is found
  // and loaded, the rest joins the queue on the ticks that follow. Files that cannot be played
  // are left out, and the status bar says how many and why once all is read; when nothing
  // could be played the window stays as it was and the status bar says why. Answers 0 when
  // the reading began, -1 when nothing was given. A new queue replaces what is still being
  // read; added files wait for it. `answered` (when given) learns the outcome once: "" when the
  // first file plays or the first files were added (or a newer queue replaced this one), else
  // the status bar's text saying why nothing could be played.
  int OpenQueue(const std::vector<std::string>& inputs, bool enqueue,
                std::function<void(const std::string& error)> answered = {});
  // Whether files given are still being read; PollQueueBuild takes what was read so far (each
  // tick of the timer calls it).
  bool QueueBuilding() const { return !builds_.empty() || applying_; }
  void PollQueueBuild();
  // Next: the following file of the queue. Previous: within the first 3 seconds of a file the
  // one before it, later the start of this one. Each does nothing when it cannot go there.
  void GoNext();
  void GoPrevious();
  bool CanGoNext() const;
  bool CanGoPrevious() const;
  // The queue's entry at index plays now, as the user chose it (the queue window, the bus's
  // GoTo); entries after it that cannot be played are passed over. False when none could.
  bool PlayEntry(size_t index);
  // Edits of the queue by the user: entries inserted before `at`, taken out (the playing one:
  // the next plays, or when paused or ended stands ready for Play), moved before `to`.
  void InsertIntoQueue(size_t at, const std::vector<QueueEntry>& entries);
  void RemoveFromQueue(const std::vector<size_t>& rows);
  void MoveInQueue(const std::vector<size_t>& rows, size_t to);
  // Repeat queue and Shuffle (PlayQueue), remembered in the settings.
  void SetRepeatQueue(bool on);
  void SetShuffle(bool on);
  // Called after every change of the queue or of its current entry (the queue window, the bus).
  void OnQueueChanged(std::function<void()> listener) { onQueueChanged_ = std::move(listener); }
  // Files and folders given to go before entry `before` (a drop on the queue window); with no
  // queue in hand, they become the queue (OpenQueue). Read as OpenQueue reads them; answers as
  // it does.
  int InsertGiven(const std::vector<std::string>& inputs, size_t before);
  // The queue window: shown or hidden (Q).
  void ToggleQueueWindow();
  QueueWindow* QueueView() const { return queueView_.get(); }
  // A message in the status bar (held as every message is).
  void Say(const std::string& text);
  // After another start handed a queue over: the preset boxes are released as Open leaves them.
  void ReleasePresetsAfterHandOver() { ReleasePresets(); }
  // Writes the settings (and the session) now: closing, a termination signal.
  void SaveSettingsNow();
  // A click on button, through the dispatch table as the platform would report it: a toggle
  // flips first. Does nothing while the button is disabled.
  void Press(GuiButton* button);
  // The slider moved to value (clamped to its range), reported through the dispatch table as
  // a move by the user would be. Does nothing while the slider is disabled.
  void MoveSlider(GuiSlider* slider, int value);
  // ms as HH:MM:SS (hours widen past 99); "" while no channel is loaded (current is null).
  static std::string Millisecs2Time(int64_t ms, const TChannelPtr& current);

  // The controls, in the order they are built; the caption each shows.
  GuiButton* myload = nullptr;    // "Open"
  GuiButton* myplay = nullptr;    // "Play" / "Pause"
  GuiButton* mylop = nullptr;     // "Loop" / ">Loop<" (toggle)
  GuiButton* mydivdue = nullptr;  // "Slow" (toggle: rate 0.9)
  GuiButton* myperdue = nullptr;  // "Fast" (toggle: rate 1.1)
  GuiButton* myabout = nullptr;   // "WEB"
  GuiGroupBox* PosGroup = nullptr;  // "In progress"
  GuiSlider* myslider = nullptr;    // position, in blocks of kSliderBlock frames
  GuiButton* listbutt = nullptr;    // "Place to list"
  GuiButton* delbutt = nullptr;     // "Edit the list"
  std::array<GuiButton*, 10> cb{};  // cb1 … cb10: the presets, labelled from the list
  GuiGroupBox* PanGroup = nullptr;  // "Pan"
  GuiSlider* mypan = nullptr;       // pan, -9 .. 9
  std::unique_ptr<GuiTimer> Timer;  // kTickRate ticks a second
  // The window's keys; each acts as its control would (a disabled control ignores its key).
  GuiShortcut* keyPlay = nullptr;      // Space: Play/Pause
  GuiShortcut* keyBack = nullptr;      // Left: position back a page (about 5 s)
  GuiShortcut* keyForward = nullptr;   // Right: position forward a page
  GuiShortcut* keyLouder = nullptr;    // Up: volume one step up
  GuiShortcut* keySofter = nullptr;    // Down: volume one step down
  GuiShortcut* keyLoop = nullptr;      // L: Loop
  GuiShortcut* keyOpen = nullptr;      // O: Open
  GuiShortcut* keyOpenCtrl = nullptr;  // Ctrl+O: Open
  GuiShortcut* keyNext = nullptr;      // N: next file of the queue
  GuiShortcut* keyPrevious = nullptr;  // P: previous file (or the start of this one)
  GuiShortcut* keyMinuteBack = nullptr;     // Shift+Left: position a minute back
  GuiShortcut* keyMinuteForward = nullptr;  // Shift+Right: position a minute on
  GuiShortcut* keyStart = nullptr;          // Home: the start of the file
  GuiShortcut* keyEnd = nullptr;            // End: the end of the file
  GuiShortcut* keyQueue = nullptr;          // Q: the queue window, shown or hidden
  GuiShortcut* keyQueueHide = nullptr;      // Q in the queue window: hidden

 private:
  // One row of the dispatch table: a control and what its GadgetAction runs.
  struct Route {
    const TObject* gadget;
    std::function<void(const TEvent&)> handler;
  };

  void BuildControls();
  void WireEvents();  // the dispatch table, then the event hook

  void OnPreset(int k);  // k from 1 to 10
  void OnOpen();
  void OnWeb();
  void OnPlayPause();
  void OnLoop();
  void OnSlow();
  void OnFast();
  void OnPosition(int data);
  void OnVolume(int data);
  void OnPan(int data);
  void OnPlaceToList();
  void OnEditTheList();
  void OnTick(const TEvent& event);

  void ReleasePresets();            // all ten boxes enabled and clear; the next click plays
  void StopCurrent();               // stops the channel in hand, and shows it
  void ShowPlaying(PlayState state);  // the transport's state and the Play/Pause text, together
  void NoticeEnd();                 // the file has played to its end by itself
  void TakeControls(TMvChannel& channel);  // volume, pan and rate as the controls show them
  // The file at `index` of the queue plays now (or the next playable one after it, in
  // `direction` +1 or -1); answers false when none could.
  bool PlayQueued(size_t index, int direction, bool chosen = false);
  void QueueEdited();  // the chain checks what it has cued; the listeners learn of it
  void NotifyQueue();  // the queue window and the listener learn of a change
  void LearnCurrentLength();  // the queue window learns the playing entry's length
  std::unique_ptr<QueueWindow> queueView_;
  std::function<void()> onQueueChanged_;
  bool startCurrentOnPlay_ = false;  // the playing entry was removed while paused
  // Follows the queue on each tick: a join to the next file, files skipped, and an end that
  // came before the next file was cued.
  void FollowQueue();
  // The window's title and the position slider for the file the channel plays now.
  void ShowTrack();
  // Starts path on a new channel (OpenAudio without touching the queue).
  int StartFile(const std::string& path);
  // The same with its music already loaded (null: it could not be, for `why`).
  int StartMusic(const std::string& path, const TMusicPtr& music, const std::string& why);
  // Files given, being read (QueueBuild), applied to the queue in the order they were given.
  struct PendingBuild;
  std::deque<std::unique_ptr<PendingBuild>> builds_;
  void StartBuild(const std::vector<std::string>& inputs, int mode, size_t at,
                  std::function<void(const std::string& error)> answered = {});
  int presetOpening_ = 0;  // the preset box (1..10) whose file OnPreset is opening, else 0
  bool ApplyBuild(PendingBuild& build);  // true when it is done
  bool applying_ = false;  // PollQueueBuild is applying a batch (and may poll system messages)
  bool replaced_ = false;  // a new queue was given while applying
  // Entries of this queue skipped when their turn came, for the status bar's count.
  std::vector<TrackChain::Skipped> skippedAtLoad_;
  int minuteBlocks_ = 1;  // position slider blocks in a minute of the file that plays
  GuiSlider* FocusedSlider() const;  // what Home and End move
  // Settings: the controls take the remembered ones at start-up; written a moment after they
  // change (SaveSettingsSoon, on a tick) and when the window closes.
  void ApplySettings();
  void SaveSettingsSoon();
  // The last session (session_store.h) comes back, when the settings ask for it.
  void RestoreSession();
  static constexpr std::chrono::milliseconds kSaveDelay{1500};
  std::optional<std::chrono::steady_clock::time_point> saveDue_;
  bool resume_ = true;  // the session comes back at the next start
  std::string openFolder_;  // where Open starts
  std::string resampler_ = "soxr";  // the rate converter the settings name (kept as they said)
  // The status bar: a message (what went wrong, the web caption) is kept from the time line
  // for kMessageHold; a control's value is shown until the time line next writes.
  void ShowMessage(const std::string& text);
  void SayDamageSkipped(const std::shared_ptr<TMvChannel>& channel);
  void ShowValue(const std::string& text);
  bool MessageShowing() const;
  // A failure reported later by what was started to open something: shown as a message
  // beginning with prefix, unless this object is gone by then.
  std::function<void(const std::string& why)> Later(const std::string& prefix);

  AppState& s_;
  // GadgetAction routes in the order the sources are compared; built once by WireEvents.
  std::vector<Route> routes_;
  // True while OpenAudio has made the new channel current but not yet started it. Its polls
  // may run timer ticks then (at start-up, outside any handler), which must not take the
  // cued, still paused channel for one that has ended.
  bool starting_channel_ = false;
  // When the message in the status bar was shown; empty while it holds none.
  std::optional<std::chrono::steady_clock::time_point> messageShownAt_;
  const void* damageSaidFor_ = nullptr;  // the music whose skipped damage the status line said
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
