// The level display: the two level bars over the meter scale and the level-history strip chart
// (green upward for the left channel, red downward for the right, one column per drawn update;
// once the columns reach the viewport's right edge the view follows the newest one, and once
// they reach the canvas's right edge the picture moves left to make room). GUI thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "platform/t_channel.h"

class GuiCanvas;
class GuiLevelBar;
class GuiScrollPanel;

// Where the display gets its data. The defaults are the engine's CaptureHeardMix and
// GetHeardChannelLevels (the period being heard, not the latest mixed); tests inject known
// blocks and levels.
struct LevelSource {
  // Fills up to `frames` interleaved stereo frames of the mix being heard into destination
  // (whatever is already there stays when nothing was captured yet).
  std::function<void(float* destination, int frames)> capture;
  // Writes the channel's smoothed levels (0..1); leaves them when there is no channel.
  std::function<void(const TChannelPtr& channel, double& left, double& right)> levels;
};
LevelSource EngineLevelSource();

class LevelDisplay {
 public:
  static constexpr int kCaptureFrames = 2083;
  static constexpr int kCanvasWidth = 8192;
  static constexpr int kBaseline = 73;        // y of the column baseline
  static constexpr int kBackgroundRows = 115;  // rows 0..114 hold the history background

  LevelDisplay(GuiScrollPanel* view, GuiCanvas* canvas, GuiLevelBar* left, GuiLevelBar* right);
  ~LevelDisplay();
  LevelDisplay(const LevelDisplay&) = delete;
  LevelDisplay& operator=(const LevelDisplay&) = delete;

  void Prepare();                                            // once, after view and canvas exist
  void Reset();                                              // on each successfully opened file
  // Every third timer tick, also while nothing is heard (paused by the user, or the output has
  // no server): then the bars fall to zero and the history draws empty columns.
  void Update(const TChannelPtr& channel, bool nothingHeard);
  double LevelLeft() const { return level_left_; }
  double LevelRight() const { return level_right_; }

  void SetSource(LevelSource source);  // an empty function stands for the engine's

  // State, for tests.
  int HistoryCalls() const { return history_calls_; }  // 0..5
  double HistoryX() const { return history_x_; }
  int MeterCount() const { return meter_count_; }

 private:
  void FillBackground(int x, int width);
  void ShiftHistory();
  void DrawColumn(const TChannelPtr& channel);
  void DrawSilence();
  void FollowNewestColumn();

  GuiScrollPanel* view_;
  GuiCanvas* canvas_;
  GuiLevelBar* left_meter_;
  GuiLevelBar* right_meter_;
  LevelSource source_;

  std::array<float, 2 * kCaptureFrames> capture_{};  // interleaved L R; GUI thread's own copy
  double level_left_ = 0.0;
  double level_right_ = 0.0;
  int history_calls_ = 0;  // calls since the last drawn column
  double history_x_ = 0.0;  // x of the next column
  int meter_count_ = 0;    // samples since the last level-bar refresh
};
