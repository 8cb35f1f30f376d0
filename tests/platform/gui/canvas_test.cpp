// Drawing on the canvas: rectangles with negative and not-a-number heights, clipping, and a
// picture that persists between presents.
#include <QImage>
#include <QWidget>
#include <cmath>
#include <limits>

#include "platform/gui/gui_canvas.h"
#include "gui_fixture.h"
#include "platform/gui/gui_scroll_panel.h"
#include "platform/gui/gui_window.h"

namespace {
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kBack{210, 215, 210};
constexpr Rgb kGreen{0, 200, 0};
constexpr Rgb kRed{200, 0, 0};
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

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
}  // namespace

class CanvasTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    win_ = GuiWindow::Create("canvas", 32, 32, 740, 468);
    view_ = GuiScrollPanel::Create(14, 254, 492, 174, win_.get());
    canvas_ = GuiCanvas::Create(0, 0, 8192, 149, view_);
    view_->FitClientToChildren(0);
    canvas_->MakeCurrent();
  }
  std::unique_ptr<GuiWindow> win_;
  GuiScrollPanel* view_ = nullptr;
  GuiCanvas* canvas_ = nullptr;
};

TEST_F(CanvasTest, ClearFillAndColumnsUpAndDownFromTheBaseline) {
  GuiCanvas* cv = GuiCanvas::Current();
  ASSERT_EQ(cv, canvas_);
  // The drawing area lies inside the sunken border.
  EXPECT_LT(cv->ClientWidth(), 8192);
  EXPECT_GE(cv->ClientWidth(), 8186);
  EXPECT_GE(cv->ClientHeight(), 143);
  cv->Clear();
  cv->SetColor(210, 215, 210);
  cv->FillRect(0, 0, 8192, 115);
  EXPECT_EQ(RowsOf(cv, 0, kBack), Range(0, 115));
  EXPECT_EQ(RowsOf(cv, cv->ClientWidth() - 1, kBack), Range(0, 115));
  EXPECT_EQ(cv->PixelAt(100, 115), kBlack);

  struct Case {
    int x;
    float y, h;
    Rgb colour;
    std::vector<int> rows;  // rows of column x painted in colour afterwards
  } cases[] = {
      {10, 73, -20.0f, kGreen, Range(53, 73)},    // upward from y, y itself excluded
      {11, 73, 20.0f, kRed, Range(73, 93)},       // downward
      {12, 73, -101.5f, kGreen, Range(0, 73)},    // past the top: clipped
      {13, 73, 101.5f, kRed, Range(73, 145)},     // past the bottom: clipped
      {14, 73, 0.0f, kGreen, {}},                 // empty
      {15, 73, kNaN, kGreen, {}},                 // not a number: nothing
      {16, 73, -0.4f, kGreen, {}},                // less than half a pixel
      {17, 73, -0.6f, kGreen, {72}},
      {18, 73, -kInf, kGreen, Range(0, 73)},
  };
  for (const Case& c : cases) {
    cv->SetColor(c.colour.r, c.colour.g, c.colour.b);
    cv->FillRect(static_cast<float>(c.x), c.y, 1.0f, c.h);
    std::vector<int> want = c.rows;
    if (c.rows.size() > 0 && c.rows.back() >= cv->ClientHeight()) want = Range(73, cv->ClientHeight());
    EXPECT_EQ(RowsOf(cv, c.x, c.colour), want) << "x " << c.x;
    EXPECT_EQ(RowsOf(cv, c.x - 20, c.colour), std::vector<int>{}) << "x " << c.x;
  }
  // The many rectangles of one column: the tallest one decides its reach.
  cv->SetColor(0, 200, 0);
  for (float h : {-3.0f, -40.0f, kNaN, -12.0f, 0.0f}) cv->FillRect(30, 73, 1, h);
  EXPECT_EQ(RowsOf(cv, 30, kGreen), Range(33, 73));
}

TEST_F(CanvasTest, NothingDrawsOutsideTheAreaAndBadNumbersDrawNothing) {
  GuiCanvas* cv = canvas_;
  cv->Clear();
  cv->SetColor(255, 255, 255);
  const int w = cv->ClientWidth(), h = cv->ClientHeight();
  const struct {
    float x, y, w, h;
  } nothing[] = {
      {kNaN, 0, 5, 5}, {0, kNaN, 5, 5}, {0, 0, kNaN, 5}, {kInf, 0, 5, 5}, {-kInf, 0, kInf, 5},
      {-50, 0, 40, 5}, {static_cast<float>(w), 0, 5, 5}, {0, -20, 5, 10}, {1e30f, 1e30f, 1e30f, 1e30f},
  };
  for (const auto& r : nothing) cv->FillRect(r.x, r.y, r.w, r.h);
  for (int y = 0; y < h; y += 7)
    for (int x = 0; x < w; x += 13) ASSERT_EQ(cv->PixelAt(x, y), kBlack) << x << "," << y;

  // Partly outside: only the inside part is drawn; negative widths extend leftward.
  cv->FillRect(-5, -5, 10, 10);
  cv->FillRect(static_cast<float>(w) - 2, static_cast<float>(h) - 2, 100, 100);
  cv->FillRect(60, 10, -10, 1);
  cv->FillRect(-1e30f, 20, 2e30f, 1);
  EXPECT_EQ(cv->PixelAt(4, 4), (Rgb{255, 255, 255}));
  EXPECT_EQ(cv->PixelAt(5, 5), kBlack);
  EXPECT_EQ(cv->PixelAt(w - 1, h - 1), (Rgb{255, 255, 255}));
  EXPECT_EQ(cv->PixelAt(w - 3, h - 1), kBlack);
  EXPECT_EQ(cv->PixelAt(50, 10), (Rgb{255, 255, 255}));
  EXPECT_EQ(cv->PixelAt(60, 10), kBlack);
  EXPECT_EQ(cv->PixelAt(49, 10), kBlack);
  EXPECT_EQ(RowsOf(cv, 4000, Rgb{255, 255, 255}), std::vector<int>{20});
  EXPECT_EQ(cv->PixelAt(-1, 0), kBlack);
  EXPECT_EQ(cv->PixelAt(w, 0), kBlack);
}

TEST_F(CanvasTest, DrawingPersistsBetweenPresentsAndShowsOnScreen) {
  GuiCanvas* cv = canvas_;
  cv->SetClearColor(0, 0, 0);
  cv->Clear();
  cv->SetColor(210, 215, 210);
  cv->FillRect(0, 0, 8192, 115);
  cv->PresentNow();
  cv->PresentWithWait();
  // One column per update, the earlier ones must still be there.
  for (int x = 0; x < 20; ++x) {
    cv->SetColor(0, 200, 0);
    cv->FillRect(static_cast<float>(x), 73, 1, -static_cast<float>(x + 1));
    cv->PresentNow();
    PollSystem();
  }
  cv->PresentWithWait();
  for (int x = 0; x < 20; ++x) EXPECT_EQ(RowsOf(cv, x, kGreen), Range(72 - x, 73)) << x;

  // What the viewport shows: the picture inside the border, scrolled with the panel.
  QImage shot = view_->NativeWidget()->grab().toImage();
  const QPoint inner = canvas_->NativeWidget()->contentsRect().topLeft();
  auto shown = [&](int x, int y) {
    const QColor c = shot.pixelColor(inner + QPoint(x, y));
    return Rgb{c.red(), c.green(), c.blue()};
  };
  EXPECT_EQ(shown(5, 72), kGreen);
  EXPECT_EQ(shown(5, 60), kBack);
  EXPECT_EQ(shown(100, 120), kBlack);
  cv->FillRect(300, 0, 1, 10);
  view_->ScrollTo(200, 0);
  shot = view_->NativeWidget()->grab().toImage();
  EXPECT_EQ(shown(100, 5), kGreen);  // client x 300, scrolled by 200
}

TEST_F(CanvasTest, ShiftLeftMovesThePictureAndClearsTheFreedColumns) {
  GuiCanvas* cv = canvas_;
  const int w = cv->ClientWidth();
  cv->SetClearColor(1, 2, 3);
  cv->Clear();
  cv->SetColor(0, 200, 0);
  for (int x : {0, 10, 500, w - 1}) cv->FillRect(static_cast<float>(x), 73, 1, static_cast<float>(-(x % 50) - 1));
  cv->ShiftLeft(10);
  EXPECT_EQ(RowsOf(cv, 0, kGreen), Range(73 - 10 % 50 - 1, 73));  // was column 10; column 0 is gone
  EXPECT_EQ(RowsOf(cv, 490, kGreen), Range(73 - 500 % 50 - 1, 73));
  EXPECT_EQ(RowsOf(cv, w - 11, kGreen), Range(73 - (w - 1) % 50 - 1, 73));
  for (int x = w - 10; x < w; ++x) EXPECT_EQ(RowsOf(cv, x, Rgb{1, 2, 3}).size(), static_cast<size_t>(cv->ClientHeight())) << x;
  cv->ShiftLeft(w + 5);  // more than the picture: all cleared
  for (int x : {0, w / 2, w - 1}) EXPECT_EQ(RowsOf(cv, x, kGreen), std::vector<int>{}) << x;
  cv->ShiftLeft(-3);  // nothing
}

TEST_F(CanvasTest, TheCurrentCanvasGoesAwayWithItsWindow) {
  EXPECT_EQ(GuiCanvas::Current(), canvas_);
  win_.reset();
  EXPECT_EQ(GuiCanvas::Current(), nullptr);
}
