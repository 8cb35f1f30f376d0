// Shared pieces of the player tests: a fixture that runs the player's start-up into a state of
// its own, in a scratch working folder (where mv_list.txt lives), with the pauses recorded
// instead of slept, the end of the process recorded instead of done, a stand-in file
// requester and URL opener, and no output device: tests mix the engine's channels themselves
// with Mix().
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/t_app.h"
#include "support/temp_dir.h"

class GuiButton;
class Gadget;
class TMvRenderDriver;

class PlayerTest : public ::testing::Test {
 protected:
  PlayerTest();
  ~PlayerTest() override;
  void SetUp() override;
  void TearDown() override;

  // Runs the start-up (StartPlayer) with state_.StartFile and the list file as set up, and
  // waits until the files given are read (SettleQueue).
  void Start();
  // Takes what the window reads of files given (OpenQueue, a drop, the bus) until all is read,
  // as its ticks would; false when that took longer than 30 s.
  bool SettleQueue();
  TApp& App() { return *state_.App; }

  // A 16-bit stereo 44.1 kHz WAV in the scratch folder: `frames` frames of the constant
  // sample values left and right.
  std::string ConstantWav(const std::string& name, int64_t frames, int16_t left = 16384, int16_t right = 16384);
  // A file that no loader accepts.
  std::string JunkFile(const std::string& name);

  // Mixes `frames` frames of every registered channel on this thread; answers them
  // interleaved (frames * 2 floats).
  std::vector<float> Mix(int frames);

  // Real input on a gadget's widget.
  static void Click(Gadget* g);
  static void ClickCheckBox(GuiButton* box);  // on its indicator
  static void PressKey(Gadget* g, int qtKey);

  // Hands an event to the emit hooks, as the platform does.
  void Emit(int id, TObject* source, int data = 0);
  // n timer ticks from the application's timer.
  void Ticks(int n);
  // Replaces the application's timer with one that does not fire within a test, so that only
  // the ticks from Ticks() count.
  void QuietTimer();

  // The web host name as the captions write it.
  static std::string HostUpper();
  static std::string HostLower();

  AppState state_;
  TempDir dir_;
  std::vector<int> sleeps_;      // every pause asked for, in order
  std::vector<int> exits_;       // every end of process asked for
  std::vector<std::string> urls_;  // every address opened
  std::vector<std::string> filters_;  // filter of every file request
  std::string answer_;           // what the stand-in file requester answers

 private:
  std::filesystem::path old_cwd_;
  std::unique_ptr<TMvRenderDriver> render_;
};
