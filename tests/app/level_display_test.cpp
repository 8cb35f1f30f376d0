// The level display: column heights for known captured blocks and levels, its counters and
// scrolling, pausing, the level bars, the clip lamp, the picture it leaves on the canvas (and
// on screen), and equivalence with a sample-by-sample rendering of the same inputs.
#include "app/level_display.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "app/clip_watch.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_canvas.h"
#include "platform/gui/gui_level_bar.h"
#include "platform/gui/gui_scroll_panel.h"
#include "platform/gui/gui_system.h"
#include "platform/gui/gui_window.h"
#include "engine/mix/channel_registry.h"
#include "engine/core/master_volume.h"
#include "support/mix_harness.h"
#include "engine/output/mix_pass.h"
#include "engine/mix/mv_channel.h"

namespace {

constexpr Rgb kBack{210, 215, 210};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kGreen{0, 200, 0};
constexpr Rgb kRed{200, 0, 0};
constexpr Rgb kLampRed{255, 0, 0};
constexpr Rgb kLampGrey{236, 236, 236};
constexpr int kPeriod = 1024;  // frames of one mixed period: what one capture can deliver

using Block = std::vector<float>;  // interleaved stereo

Block Constant(float left, float right, int frames = kPeriod) {
  Block b(2 * static_cast<size_t>(frames));
  for (int f = 0; f < frames; ++f) {
    b[2 * f] = left;
    b[2 * f + 1] = right;
  }
  return b;
}

// Known blocks and levels in place of the engine. Each capture delivers the current block
// (its first min(frames, block) frames, the rest of the destination untouched); each level
// read answers the next pair of the script, repeating the last one.
struct FakeEngine {
  Block block = Constant(0, 0);
  std::vector<std::pair<double, double>> levels{{0.0, 0.0}};
  size_t level_reads = 0;
  int captures = 0;

  LevelSource Source() {
    return LevelSource{
        [this](float* destination, int frames) {
          ++captures;
          const size_t n = std::min(block.size(), 2 * static_cast<size_t>(std::max(frames, 0)));
          std::copy_n(block.begin(), n, destination);
        },
        [this](const TChannelPtr&, double& left, double& right) {
          const auto& p = levels[std::min(level_reads, levels.size() - 1)];
          ++level_reads;
          left = p.first;
          right = p.second;
        },
    };
  }
};

// Rows of column x that have colour c.
std::vector<int> RowsOf(const GuiCanvas* cv, int x, Rgb c) {
  std::vector<int> rows;
  for (int y = 0; y < cv->ClientHeight(); ++y)
    if (cv->PixelAt(x, y) == c) rows.push_back(y);
  return rows;
}
std::vector<int> Range(int from, int to) {  // [from, to)
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

// The gadgets of the player's level display, laid out as in the main window.
struct Gadgets {
  Gadgets() {
    EnsureGui();
    win = GuiWindow::Create("levels", 0, 0, 740, 468);
    view = GuiScrollPanel::Create(14, 254, 492, 174, win.get());
    canvas = GuiCanvas::Create(0, 0, 8192, 149, view);
    left = GuiLevelBar::Create(20, 20, 300, 12, win.get());
    right = GuiLevelBar::Create(20, 40, 300, 12, win.get());
    lamp = GuiButton::Create("Clip", 400, 20, 60, 24, win.get());
  }
  std::unique_ptr<GuiWindow> win;
  GuiScrollPanel* view;
  GuiCanvas* canvas;
  GuiLevelBar* left;
  GuiLevelBar* right;
  Gadget* lamp;
};

class LevelDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = std::make_unique<LevelDisplay>(g_.view, g_.canvas, g_.left, g_.right);
    display_->SetSource(engine_.Source());
    display_->Prepare();
  }
  // Calls Update until one column was drawn (five calls from a fresh count).
  void Column(bool paused = false) {
    for (int i = 0; i < 5; ++i) display_->Update(nullptr, paused);
  }
  Gadgets g_;
  FakeEngine engine_;
  std::unique_ptr<LevelDisplay> display_;
};

}  // namespace

TEST_F(LevelDisplayTest, PrepareFillsTheBackgroundAndLeavesTheRestBlack) {
  const GuiCanvas* cv = g_.canvas;
  EXPECT_EQ(GuiCanvas::Current(), cv);
  for (int x : {0, 1, 491, cv->ClientWidth() - 1}) {
    EXPECT_EQ(RowsOf(cv, x, kBack), Range(0, 115)) << x;
    EXPECT_EQ(RowsOf(cv, x, kBlack), Range(115, cv->ClientHeight())) << x;
  }
  EXPECT_EQ(g_.view->ClientWidth(), 8192);
  EXPECT_EQ(g_.view->ClientHeight(), 149);
}

// One column from a known block and known levels: where its green and red parts reach.
struct HeightCase {
  const char* name;
  Block block;
  double left, right;
  int green_top;     // first green row (the green runs to row 72); 73: no green
  int red_end;       // one past the last red row (the red starts at row 73); 73: no red
};

TEST_F(LevelDisplayTest, ColumnHeightsForKnownBlocksAndLevels) {
  // 20 * v / 14 under the root; sqrt(level * 8192) * sqrt(0.88f) after it.
  //   v 0.25, level 0.5: 0.5976 * 64 * 0.93808 = 35.88 px;  v 1, level 1: 101.48 px (clipped).
  //   v 0.5, level 0.25: 0.8452 * 45.25 * 0.93808 = 35.88 px.
  Block mixed = Constant(-0.3f, -0.3f);
  mixed[200] = 0.1f;   // left, frame 100
  mixed[640] = 0.25f;  // left, frame 320: the tallest left sample
  mixed[641] = 0.5f;   // right, frame 320
  mixed[1001] = 0.2f;  // right
  Block beyond = Constant(0, 0, 1100);
  beyond[2083] = 1.0f;  // right sample of frame 1041: past the 2083 floats examined
  beyond[2084] = 1.0f;  // left sample of frame 1042
  beyond[2085] = 1.0f;
  const HeightCase cases[] = {
      {"silence", Constant(0, 0), 0.0, 0.0, 73, 73},
      {"silence at full level", Constant(0, 0), 1.0, 1.0, 73, 73},
      {"negative only", Constant(-0.8f, -1.0f), 0.9, 0.9, 73, 73},
      {"full scale", Constant(1, 1), 1.0, 1.0, 0, 145},
      {"full samples, no level", Constant(1, 1), 0.0, 0.0, 73, 73},
      {"left only", Constant(1, -1), 1.0, 1.0, 0, 73},
      {"mixed", mixed, 0.5, 0.25, 37, 109},
      {"samples past 2083 floats", beyond, 1.0, 1.0, 73, 73},
  };
  int x = 0;
  for (const HeightCase& c : cases) {
    engine_.block = c.block;
    engine_.levels = {{c.left, c.right}};
    engine_.level_reads = 0;
    Column();
    ++x;
    ASSERT_EQ(display_->HistoryX(), x);
    const int h = g_.canvas->ClientHeight();
    ASSERT_EQ(h, 145);
    EXPECT_EQ(RowsOf(g_.canvas, x, kGreen), Range(c.green_top, 73)) << c.name;
    EXPECT_EQ(RowsOf(g_.canvas, x, kRed), Range(73, c.red_end)) << c.name;
    // Whatever is not drawn keeps the background and the black below it.
    for (int y = 0; y < h; ++y) {
      if (y >= c.green_top && y < c.red_end) continue;
      ASSERT_EQ(g_.canvas->PixelAt(x, y), y < 115 ? kBack : kBlack) << c.name << " y " << y;
    }
    // The bars follow the levels even where nothing is drawn.
    EXPECT_DOUBLE_EQ(g_.left->Value(), c.left) << c.name;
    EXPECT_DOUBLE_EQ(g_.right->Value(), c.right) << c.name;
    EXPECT_EQ(display_->LevelLeft(), c.left);
    EXPECT_EQ(display_->LevelRight(), c.right);
  }
  // Column 0 is never drawn: HistoryX advances before the first column.
  EXPECT_EQ(RowsOf(g_.canvas, 0, kBack), Range(0, 115));
}

TEST_F(LevelDisplayTest, EveryFifthCallDrawsAndTheCountsCarryOn) {
  engine_.block = Constant(0.5f, 0.5f);
  engine_.levels = {{0.5, 0.5}};
  for (int call = 1; call <= 4; ++call) {
    display_->Update(nullptr, false);
    EXPECT_EQ(display_->HistoryCalls(), call);
    EXPECT_EQ(display_->HistoryX(), 0.0);
  }
  EXPECT_EQ(engine_.captures, 0);
  display_->Update(nullptr, false);
  EXPECT_EQ(display_->HistoryCalls(), 0);
  EXPECT_EQ(display_->HistoryX(), 1.0);
  // One capture and one level read per pass, not one per sample.
  EXPECT_EQ(engine_.captures, 1);
  EXPECT_EQ(engine_.level_reads, 2u);
  // 1042 left samples from 0, then the count restarts for 1041 right samples: 1041 % 33.
  EXPECT_EQ(display_->MeterCount(), 18);
  Column();
  EXPECT_EQ(display_->MeterCount(), 18);

  // Reset keeps both counts: the first column after it comes after 5 - 3 calls.
  for (int i = 0; i < 3; ++i) display_->Update(nullptr, false);
  display_->Reset();
  EXPECT_EQ(display_->HistoryX(), 0.0);
  EXPECT_EQ(display_->HistoryCalls(), 3);
  EXPECT_EQ(display_->MeterCount(), 18);
  display_->Update(nullptr, false);
  EXPECT_EQ(display_->HistoryX(), 0.0);
  display_->Update(nullptr, false);
  EXPECT_EQ(display_->HistoryX(), 1.0);
  EXPECT_EQ(RowsOf(g_.canvas, 2, kGreen), std::vector<int>{});  // the old columns were cleared
  EXPECT_FALSE(RowsOf(g_.canvas, 1, kGreen).empty());
}

TEST_F(LevelDisplayTest, PausedTheBarsFallToZeroAndTheHistoryGoesOnEmpty) {
  engine_.block = Constant(0.5f, 0.5f);
  engine_.levels = {{0.5, 0.5}};
  Column();
  Column();
  ASSERT_EQ(display_->HistoryX(), 2.0);
  ASSERT_EQ(g_.left->Value(), 0.5);
  engine_.levels = {{0.9, 0.8}};
  const int captures = engine_.captures;
  for (int i = 0; i < 40; ++i) display_->Update(nullptr, true);
  EXPECT_EQ(display_->HistoryX(), 10.0) << "a column every fifth call, as while playing";
  EXPECT_EQ(engine_.captures, captures) << "nothing heard: nothing captured";
  EXPECT_EQ(g_.left->Value(), 0.0) << "nothing is heard while paused";
  EXPECT_EQ(g_.right->Value(), 0.0);
  EXPECT_EQ(display_->LevelLeft(), 0.0);
  for (int x = 3; x <= 10; ++x) {
    EXPECT_EQ(RowsOf(g_.canvas, x, kGreen), std::vector<int>{}) << x;
    EXPECT_EQ(RowsOf(g_.canvas, x, kRed), std::vector<int>{}) << x;
  }
  // Resumed, the next column shows the sound again, right after the empty ones.
  Column();
  EXPECT_EQ(display_->HistoryX(), 11.0);
  EXPECT_FALSE(RowsOf(g_.canvas, 11, kGreen).empty());
  EXPECT_EQ(g_.left->Value(), 0.9);
  EXPECT_EQ(g_.right->Value(), 0.8);
}

// Columns of every height, one after the other, past the viewport's right edge and twice past
// the canvas's: every newest column is drawn and is the rightmost one in view once the columns
// reach the edge, and the older ones keep their place relative to it.
TEST_F(LevelDisplayTest, TheNewestColumnIsAlwaysInViewAndDrawingNeverStops) {
  engine_.block = Constant(1.0f, 0.0f);
  const int width = g_.canvas->ClientWidth();
  const int border = (g_.canvas->Width() - width) / 2;
  const int view = g_.view->Width();
  std::vector<int> tops;  // top green row of every column drawn, oldest first
  const int columns = 2 * width + 123;
  for (int c = 1; c <= columns; ++c) {
    engine_.levels = {{(c % 61 + 1) / 62.0, 0.0}};
    engine_.level_reads = 0;
    Column();
    const int x = static_cast<int>(display_->HistoryX());
    ASSERT_GE(x, 1) << c;
    ASSERT_LT(x, width) << c;
    const std::vector<int> green = RowsOf(g_.canvas, x, kGreen);
    ASSERT_FALSE(green.empty()) << c;
    tops.push_back(green.front());
    const int shown_at = border + x - g_.view->ScrollX();  // x of the column in the viewport
    if (border + x < view) {
      ASSERT_EQ(g_.view->ScrollX(), 0) << c;
    } else {
      ASSERT_EQ(shown_at, view - 1) << c;
    }
  }
  // The columns to the left of the newest are the ones drawn before it, in order.
  const int x = static_cast<int>(display_->HistoryX());
  for (int back = 0; back < x; back += 7) {
    const std::vector<int> green = RowsOf(g_.canvas, x - back, kGreen);
    ASSERT_FALSE(green.empty()) << back;
    ASSERT_EQ(green.front(), tops[tops.size() - 1 - back]) << back;
  }
  // On screen: the viewport's rightmost column inside the canvas shows the newest column.
  PollSystem();
  const QImage shot = g_.view->NativeWidget()->grab().toImage();
  const QColor shown = shot.pixelColor(view - 1, border + tops.back() + 1);
  EXPECT_EQ((Rgb{shown.red(), shown.green(), shown.blue()}), kGreen);

  display_->Reset();
  EXPECT_EQ(display_->HistoryX(), 0.0);
  EXPECT_EQ(g_.view->ScrollX(), 0);
}

// The history after a known sequence, as drawn and as shown on screen.
TEST_F(LevelDisplayTest, OffscreenRenderAfterAKnownSequence) {
  struct Step {
    float left, right;  // constant samples of the block
    double level_left, level_right;
  } steps[] = {
      {0.25f, 0.5f, 0.5, 0.25},  // 35.88 px both ways
      {1.0f, 1.0f, 1.0, 1.0},    // full
      {-0.5f, 0.0f, 0.7, 0.7},   // nothing
      {0.5f, -1.0f, 0.25, 1.0},  // green 35.88 px only
  };
  for (const Step& s : steps) {
    engine_.block = Constant(s.left, s.right);
    engine_.levels = {{s.level_left, s.level_right}};
    engine_.level_reads = 0;
    Column();
  }
  PollSystem();
  const int h = g_.canvas->ClientHeight();
  auto expected = [&](int x, int y) {
    struct Span {
      int green_top, red_end;
    } const spans[] = {{73, 73}, {37, 109}, {0, 145}, {73, 73}, {37, 73}};
    if (x >= 1 && x <= 4) {
      if (y >= spans[x].green_top && y < 73) return kGreen;
      if (y >= 73 && y < spans[x].red_end) return kRed;
    }
    return y < 115 ? kBack : kBlack;
  };
  for (int x = 0; x < g_.canvas->ClientWidth(); ++x)
    for (int y = 0; y < h; ++y) ASSERT_EQ(g_.canvas->PixelAt(x, y), expected(x, y)) << x << "," << y;

  // On screen: the viewport shows the same picture inside the canvas's border.
  const QImage shot = g_.view->NativeWidget()->grab().toImage();
  const QPoint inner = g_.canvas->NativeWidget()->contentsRect().topLeft();
  const int shown_w = std::min(shot.width() - inner.x(), 40);
  for (int x = 0; x < shown_w; ++x)
    for (int y = 0; y < h; ++y) {
      const QColor c = shot.pixelColor(inner + QPoint(x, y));
      ASSERT_EQ((Rgb{c.red(), c.green(), c.blue()}), expected(x, y)) << x << "," << y;
    }
}

// The picture the sample-by-sample algorithm draws: for every column 1042 capture requests,
// level reads and rectangles for the left samples and 1041 for the right ones, with the bars
// refreshed at every 33rd sample. Captures here deliver the column's block at once.
class ReferenceDisplay {
 public:
  ReferenceDisplay(GuiScrollPanel* view, GuiCanvas* canvas, GuiLevelBar* left, GuiLevelBar* right)
      : view_(view), canvas_(canvas), left_(left), right_(right) {
    view_->FitClientToChildren(0);
    canvas_->Clear();
    canvas_->SetColor(210, 215, 210);
    canvas_->FillRect(0, 0, 8192, 115);
  }
  // One drawn column from block and the levels read in its two passes.
  void Column(const Block& block, std::pair<double, double> left_pass, std::pair<double, double> right_pass) {
    history_x_ += 1.0;
    canvas_->SetColor(0, 200, 0);
    for (int i = 0; i < 2083; i += 2) {
      std::copy_n(block.begin(), std::min<size_t>(block.size(), 4166), buffer_.begin());
      const double v = buffer_[i];
      level_left_ = left_pass.first;
      level_right_ = left_pass.second;
      const double height = -std::sqrt(20.0 * std::log10(std::pow(10.0, v / 14.0))) *
                            std::sqrt(level_left_ * 8192.0) * std::sqrt(static_cast<double>(0.88f));
      canvas_->FillRect(static_cast<float>(history_x_), 73, 1, static_cast<float>(height));
      if (++meter_count_ > 32) {
        left_->SetValue(level_left_);
        meter_count_ = 0;
      }
    }
    meter_count_ = 0;
    canvas_->SetColor(200, 0, 0);
    for (int i = 1; i < 2083; i += 2) {
      std::copy_n(block.begin(), std::min<size_t>(block.size(), 4166), buffer_.begin());
      const double v = buffer_[i];
      level_left_ = right_pass.first;
      level_right_ = right_pass.second;
      const double height = std::sqrt(20.0 * std::log10(std::pow(10.0, v / 14.0))) *
                            std::sqrt(level_right_ * 8192.0) * std::sqrt(static_cast<double>(0.88f));
      canvas_->FillRect(static_cast<float>(history_x_), 73, 1, static_cast<float>(height));
      if (++meter_count_ > 32) {
        right_->SetValue(level_right_);
        meter_count_ = 0;
        canvas_->PresentNow();
      }
    }
  }
  double history_x_ = 0.0;
  int meter_count_ = 0;
  double level_left_ = 0.0, level_right_ = 0.0;

 private:
  GuiScrollPanel* view_;
  GuiCanvas* canvas_;
  GuiLevelBar* left_;
  GuiLevelBar* right_;
  std::vector<float> buffer_ = std::vector<float>(4166, 0.0f);
};

TEST_F(LevelDisplayTest, SamePictureAsTheSampleBySampleAlgorithm) {
  Gadgets ref_gadgets;
  ReferenceDisplay ref(ref_gadgets.view, ref_gadgets.canvas, ref_gadgets.left, ref_gadgets.right);
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  std::uniform_real_distribution<double> level(0.0, 1.0);
  const int columns = 530;  // into the scrolling
  for (int c = 0; c < columns; ++c) {
    // Blocks of every kind: loud, quiet, silent, negative only, clipped, short and long.
    const int kind = c % 7;
    const int frames = kind == 5 ? 300 : kind == 6 || c % 3 == 0 ? 2083 : kPeriod;
    Block block(2 * static_cast<size_t>(frames));
    const float scale = kind == 1 ? 0.01f : 1.0f;
    for (float& v : block) v = kind == 2 ? 0.0f : kind == 3 ? -std::fabs(sample(rng)) : scale * sample(rng);
    if (kind == 4) block[2 * (c % 500)] = block[2 * (c % 500) + 1] = 1.0f;
    if (kind == 4 && frames == 2083) block[2082] = block[2081] = 1.0f;  // the last examined pair
    if (frames == 2083) block[2083] = block[2084] = 1.0f;             // never examined
    const std::pair<double, double> left_pass{level(rng), level(rng)};
    const std::pair<double, double> right_pass{c % 11 == 0 ? 0.0 : level(rng), c % 13 == 0 ? 1.0 : level(rng)};

    engine_.block = block;
    engine_.levels = {left_pass, right_pass};
    engine_.level_reads = 0;
    Column();
    ref.Column(block, left_pass, right_pass);

    ASSERT_EQ(display_->HistoryX(), ref.history_x_);
    ASSERT_EQ(display_->MeterCount(), ref.meter_count_);
    ASSERT_EQ(display_->LevelLeft(), ref.level_left_);
    ASSERT_EQ(display_->LevelRight(), ref.level_right_);
    ASSERT_EQ(g_.left->Value(), ref_gadgets.left->Value()) << c;
    ASSERT_EQ(g_.right->Value(), ref_gadgets.right->Value()) << c;
  }
  EXPECT_GT(g_.view->ScrollX(), 0);
  int drawn = 0;
  for (int x = 0; x <= columns + 1; ++x)
    for (int y = 0; y < g_.canvas->ClientHeight(); ++y) {
      const Rgb got = g_.canvas->PixelAt(x, y);
      ASSERT_EQ(got, ref_gadgets.canvas->PixelAt(x, y)) << x << "," << y;
      drawn += got == kGreen || got == kRed;
    }
  EXPECT_GT(drawn, 10000);
}

namespace {
// A registered engine channel adding a constant to each side of every period.
class ConstantChannel final : public IMvChannel {
 public:
  ConstantChannel(float left, float right) : left_(left), right_(right) { playing.store(1); }
  int32_t Mix(float* out, int32_t frames) override {
    if (playing.load() == 0) return 0;
    for (int32_t i = 0; i < frames; ++i) {
      out[2 * i] += left_;
      out[2 * i + 1] += right_;
    }
    return 0;
  }

 private:
  float left_, right_;
};
}  // namespace

// The engine's capture in place of known blocks: a column shows the period mixed after the
// previous column armed the capture.
TEST_F(LevelDisplayTest, ColumnsShowWhatTheEngineMixed) {
  ReleaseAllChannels();
  Mv_SetMasterVolume(1.0);
  LevelSource source = EngineLevelSource();
  source.levels = [](const TChannelPtr&, double& left, double& right) {
    left = 0.25;
    right = 0.5;
  };
  display_->SetSource(source);
  std::vector<float> out(2 * kPeriod);
  MixAllChannels(out.data(), kPeriod);  // silence, whatever was armed before
  Column();                             // arms
  auto* channel = new ConstantChannel(0.5f, 0.25f);
  RegisterChannel(channel);
  MixAllChannels(out.data(), kPeriod);
  Column();
  EXPECT_EQ(RowsOf(g_.canvas, 2, kGreen), Range(37, 73));
  EXPECT_EQ(RowsOf(g_.canvas, 2, kRed), Range(73, 109));
  channel->Stop();
  MixAllChannels(out.data(), kPeriod);  // silence again
  Column();
  EXPECT_EQ(RowsOf(g_.canvas, 3, kGreen), std::vector<int>{});
  EXPECT_EQ(RowsOf(g_.canvas, 3, kRed), std::vector<int>{});
  Column();  // nothing mixed since: the same period once more
  EXPECT_EQ(RowsOf(g_.canvas, 4, kRed), std::vector<int>{});
  Mv_CaptureMix(nullptr, 0);
  ReleaseAllChannels();
}

TEST(ClipWatch, RedOnlyFromTheLeftLevelAndGreyEvery129Events) {
  Gadgets g;
  ClipWatch lamp(g.lamp);
  // Below and at the threshold 99.999f (99.9990005493164): no red.
  for (double level : {0.0, 0.5, 0.99999, 0.999990005}) {
    lamp.Step(level);
    EXPECT_NE(g.lamp->BackgroundColor(), kLampRed) << level;
  }
  lamp.Step(0.99999001);
  EXPECT_EQ(g.lamp->BackgroundColor(), kLampRed);
  ASSERT_EQ(lamp.Counter(), 5);
  // Stays red through quiet events until the 129th event turns it grey.
  for (int i = 6; i <= 128; ++i) {
    lamp.Step(0.1);
    ASSERT_EQ(g.lamp->BackgroundColor(), kLampRed) << i;
  }
  lamp.Step(0.1);
  EXPECT_EQ(g.lamp->BackgroundColor(), kLampGrey);
  EXPECT_EQ(lamp.Counter(), 0);
  // A full left level on the 129th event: red, then grey at once.
  for (int i = 1; i <= 128; ++i) lamp.Step(0.0);
  lamp.Step(1.0);
  EXPECT_EQ(g.lamp->BackgroundColor(), kLampGrey);
  lamp.Step(1.0);
  EXPECT_EQ(g.lamp->BackgroundColor(), kLampRed);
}

TEST_F(LevelDisplayTest, FullRightOutputAloneNeverLightsTheLamp) {
  ClipWatch lamp(g_.lamp);
  engine_.block = Constant(0.0f, 1.0f);
  engine_.levels = {{0.2, 1.0}};
  for (int i = 0; i < 300; ++i) {
    display_->Update(nullptr, false);
    lamp.Step(display_->LevelLeft());
    ASSERT_NE(g_.lamp->BackgroundColor(), kLampRed) << i;
  }
  EXPECT_EQ(g_.right->Value(), 1.0);
  EXPECT_EQ(g_.lamp->BackgroundColor(), kLampGrey);
  // Once the display has read a full left level, the next event turns it red.
  engine_.levels = {{1.0, 0.0}};
  Column();
  lamp.Step(display_->LevelLeft());
  EXPECT_EQ(g_.lamp->BackgroundColor(), kLampRed);
}
