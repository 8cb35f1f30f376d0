#include "app/level_display.h"

#include <algorithm>
#include <cmath>

#include "engine/frontend/channel_functions.h"
#include "platform/gui/gui_canvas.h"
#include "platform/gui/gui_level_bar.h"
#include "platform/gui/gui_scroll_panel.h"
#include "platform/gui/gui_system.h"

namespace {

constexpr int kCallsPerColumn = 5;  // every fifth call draws
constexpr int kMeterEvery = 33;     // a level bar is refreshed every 33rd sample
constexpr double kGain = static_cast<double>(0.88f);  // the single-precision constant

// One sample's rectangle height: negative (upward) for the left channel, positive (downward)
// for the right; NaN for a negative sample, whose rectangle is not drawn.
double SampleHeight(float v, double level) {
  return std::sqrt(20.0 * std::log10(std::pow(10.0, static_cast<double>(v) / 14.0))) *
         std::sqrt(level * 8192.0) * std::sqrt(kGain);
}

// The largest of samples[first], samples[first + 2], ... below end; 0 when none is positive
// (a NaN never wins).
float Peak(const float* samples, size_t first, size_t end) {
  float peak = 0.0f;
  for (size_t i = first; i < end; i += 2)
    if (samples[i] > peak) peak = samples[i];
  return peak;
}

// After `samples` more samples starting from count, the new count, and whether the count went
// past 32 at least once on the way (so the bar was refreshed at least once).
bool AdvanceMeterCount(int& count, int samples) {
  const int total = count + samples;
  count = total % kMeterEvery;
  return total >= kMeterEvery;
}

}  // namespace

LevelSource EngineLevelSource() {
  return LevelSource{
      [](float* destination, int frames) { CaptureHeardMix(destination, frames); },
      [](const TChannelPtr& channel, double& left, double& right) { GetHeardChannelLevels(channel, left, right); },
  };
}

LevelDisplay::LevelDisplay(GuiScrollPanel* view, GuiCanvas* canvas, GuiLevelBar* left, GuiLevelBar* right)
    : view_(view), canvas_(canvas), left_meter_(left), right_meter_(right), source_(EngineLevelSource()) {}

LevelDisplay::~LevelDisplay() = default;

void LevelDisplay::SetSource(LevelSource source) {
  LevelSource engine = EngineLevelSource();
  source_.capture = source.capture ? std::move(source.capture) : std::move(engine.capture);
  source_.levels = source.levels ? std::move(source.levels) : std::move(engine.levels);
}

void LevelDisplay::FillBackground(int x, int width) {
  canvas_->SetColor(210, 215, 210);
  canvas_->FillRect(static_cast<float>(x), 0, static_cast<float>(width), kBackgroundRows);
}

void LevelDisplay::Prepare() {
  if (!view_ || !canvas_) return;
  canvas_->MakeCurrent();
  view_->FitClientToChildren(0);
  canvas_->Clear();
  FillBackground(0, kCanvasWidth);
  canvas_->PresentNow();
  view_->Activate();
  canvas_->PresentWithWait();
  canvas_->PresentWithWait();
}

void LevelDisplay::Reset() {
  if (!view_ || !canvas_) return;
  canvas_->MakeCurrent();
  PollSystem();
  canvas_->Clear();
  history_x_ = 0.0;
  FillBackground(0, kCanvasWidth);
  for (int i = 0; i < 3; ++i) canvas_->PresentWithWait();
  view_->ScrollTo(0, 0);
  canvas_->PresentWithWait();
}

void LevelDisplay::Update(const TChannelPtr& channel, bool nothingHeard) {
  if (history_calls_ < kCallsPerColumn) ++history_calls_;
  if (history_calls_ < kCallsPerColumn) return;
  if (!view_ || !canvas_) return;

  // The view is not redrawn here at once: the column's single present below repaints it, and
  // scrolling updates it, so what shows after each column is the same with half the painting.
  history_x_ += 1.0;
  if (history_x_ >= canvas_->ClientWidth()) ShiftHistory();
  if (nothingHeard) {
    DrawSilence();
  } else {
    DrawColumn(channel);
  }
  FollowNewestColumn();
  history_calls_ = 0;
}

// Paused by the user nothing is heard, and the display says so: the bars fall to zero and the
// history goes on with empty columns (a frozen level would be a wrong reading).
void LevelDisplay::DrawSilence() {
  level_left_ = 0.0;
  level_right_ = 0.0;
  meter_count_ = 0;
  canvas_->PresentNow();
  if (left_meter_) left_meter_->SetValue(0.0);
  if (right_meter_) right_meter_->SetValue(0.0);
}

// The columns have reached the canvas's right edge: the older half of the picture goes, the
// newer half moves to the left edge, and the columns go on from the middle.
void LevelDisplay::ShiftHistory() {
  const int width = canvas_->ClientWidth();
  const int shift = width / 2;
  canvas_->ShiftLeft(shift);
  FillBackground(width - shift, shift);
  history_x_ -= shift;
}

// Scrolls so that the newest column is the viewport's rightmost one, once the columns are
// past it; until then the view stays at the start.
void LevelDisplay::FollowNewestColumn() {
  // The picture starts inside the canvas's border; the view shows client x from ScrollX on.
  const int border = (canvas_->Width() - canvas_->ClientWidth()) / 2;
  const int past_newest = canvas_->X() + border + static_cast<int>(history_x_) + 1;
  const int scroll = std::max(0, past_newest - view_->Width());
  if (scroll != view_->ScrollX()) view_->ScrollTo(scroll, 0);
}

// The column at HistoryX is the picture of 1042 one-pixel-wide rectangles from the baseline,
// one per left sample v of the first 2083 captured floats (frames 0..1041), upward in green with
// height -sqrt(20 log10(10^(v/14))) * sqrt(LevelLeft * 8192) * sqrt(0.88), and then 1041 such
// rectangles downward in red for the right samples with LevelRight. Rectangles sharing an edge
// and a column cover exactly what the tallest one covers, and a negative sample gives NaN (no
// rectangle), so each colour is drawn as its tallest rectangle alone: the one of the pass's
// largest sample (the height grows with v; between two distinct floats by far more than the
// rounding of the maths). The block is captured once per column and the levels are read once
// per pass; each bar takes the level of its pass whenever the every-33rd-sample count refreshes
// it in that pass. The canvas is presented once, before the bars are set: a bar repaints at
// once, and that one repaint then shows the column too.
void LevelDisplay::DrawColumn(const TChannelPtr& channel) {
  source_.capture(capture_.data(), kCaptureFrames);
  const float x = static_cast<float>(history_x_);
  constexpr size_t kFloats = kCaptureFrames;  // the first 2083 floats (frames 0..1041) are examined

  // Left pass: even indices, 1042 samples.
  canvas_->SetColor(0, 200, 0);
  source_.levels(channel, level_left_, level_right_);
  const double left_level = level_left_;
  const float left_peak = Peak(capture_.data(), 0, kFloats);
  if (left_peak > 0.0f) canvas_->FillRect(x, kBaseline, 1, static_cast<float>(-SampleHeight(left_peak, left_level)));
  const bool left_due = AdvanceMeterCount(meter_count_, (kFloats + 1) / 2);
  meter_count_ = 0;

  // Right pass: odd indices, 1041 samples.
  canvas_->SetColor(200, 0, 0);
  source_.levels(channel, level_left_, level_right_);
  const float right_peak = Peak(capture_.data(), 1, kFloats);
  if (right_peak > 0.0f) canvas_->FillRect(x, kBaseline, 1, static_cast<float>(SampleHeight(right_peak, level_right_)));
  const bool right_due = AdvanceMeterCount(meter_count_, kFloats / 2);

  canvas_->PresentNow();
  if (left_due && left_meter_) left_meter_->SetValue(left_level);
  if (right_due && right_meter_) right_meter_->SetValue(level_right_);
}
