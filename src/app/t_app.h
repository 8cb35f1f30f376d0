// The player's application object: owns the transport buttons, the position and pan sliders,
// the list buttons, the ten preset check boxes and the 136 Hz timer, catches every emitted
// event through an emit hook and dispatches it to its handlers. One exists, made at the end
// of start-up. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/t_channel.h"
#include "platform/t_event.h"
#include "platform/t_object.h"

struct AppState;
class Gadget;
class GuiButton;
class GuiGroupBox;
class GuiSlider;
class GuiTimer;

inline constexpr char kAppTitle[] = "MV Player V3.05";
inline constexpr double kTickRate = 136.0;  // timer ticks a second
inline constexpr int kSliderBlock = 512;    // sample frames per step of the position slider

class TApp : public TObject {
 public:
  // Builds the controls into state's window (whose start-up gadgets must exist), sets up the
  // fields, fonts and slider ranges, registers the event hook and, when state names a start
  // file, opens it.
  explicit TApp(AppState& state);
  ~TApp() override;
  TApp(const TApp&) = delete;
  TApp& operator=(const TApp&) = delete;

  // The emit hook: hands data, as an event, to context's OnEvent when context is a TApp.
  // Answers data unchanged, so the event goes on to the queue and later hooks.
  static TObject* eventhook(int id, TObject* data, TObject* context);
  // Dispatches by kind, then by source. Answers 0.
  virtual int OnEvent(const TEvent& event);
  // Loads path and starts it (force non-zero skips the check that the file exists). Answers 0.
  virtual int OpenAudio(const std::string& path, int force);
  // ms as HH:MM:SS (hours widen past 99); "" while no channel is loaded (current is null).
  static std::string Millisecs2Time(int64_t ms, const TChannelPtr& current);

  GuiButton* myload = nullptr;
  GuiButton* myplay = nullptr;
  GuiButton* mylop = nullptr;
  GuiButton* mydivdue = nullptr;
  GuiButton* myperdue = nullptr;
  GuiButton* myabout = nullptr;
  GuiGroupBox* PosGroup = nullptr;
  GuiSlider* myslider = nullptr;
  GuiButton* listbutt = nullptr;
  GuiButton* delbutt = nullptr;
  std::array<GuiButton*, 10> cb{};  // cb1 … cb10
  GuiGroupBox* PanGroup = nullptr;
  GuiSlider* mypan = nullptr;
  std::unique_ptr<GuiTimer> Timer;
  int LoopMode = 0;  // loop flag handed to every file opened
  int Status = 0;    // 1 while the file plays (myplay reads "Pause")
  int stato = 0;     // non-zero once a preset check box started its file

 private:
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
  void OnTick(const TEvent& event);

  AppState& s_;
  // True while OpenAudio has made the new channel current but not yet started it. Its polls
  // may run timer ticks then (at start-up, outside any handler), which must not take the
  // cued, still paused channel for one that has ended.
  bool starting_channel_ = false;
};
