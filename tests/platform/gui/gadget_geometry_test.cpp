// Where gadgets land: the window's outer frame and client area, group-box client areas, the
// scroll panel's client area, and the look-related state (text, colours, fonts, pictures).
#include <cmath>

#include <QFontDatabase>
#include <QGroupBox>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QWidget>
#include <QWindow>

#include "platform/gui/embedded_blobs.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_canvas.h"
#include "gui_fixture.h"
#include "platform/gui/gui_font.h"
#include "platform/gui/gui_group_box.h"
#include "platform/gui/gui_level_bar.h"
#include "platform/gui/gui_scroll_panel.h"
#include "platform/gui/gui_slider.h"
#include "platform/gui/gui_window.h"
#include "platform/gui/pixmap.h"

namespace {
// Maps the origin of the gadget's own widget into the ancestor widget's coordinates, so the result
// is where the gadget really sits in pixels, including any frame or title of the boxes in between,
// not the X/Y the gadget reports.
QPoint PosIn(const Gadget* g, const Gadget* ancestor) {
  return g->NativeWidget()->mapTo(ancestor->NativeWidget(), QPoint(0, 0));
}
}  // namespace

using GadgetGeometry = GuiTest;

// The requested rectangle is the outer frame, title bar and borders included. The frame margins
// that Qt reports are subtracted to get the client area, and the status bar takes its share from
// the bottom.
TEST_F(GadgetGeometry, WindowPositionAndSizeAreTheOuterFrameAndItCannotBeResized) {
  auto win = GuiWindow::Create("MV Player V3.05", 32, 32, 740, 468);
  QWidget* w = win->NativeWidget();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->frameGeometry(), QRect(32, 32, 740, 468));
  EXPECT_EQ(win->X(), 32);
  EXPECT_EQ(win->Y(), 32);
  EXPECT_EQ(win->Width(), 740);
  EXPECT_EQ(win->Height(), 468);
  // Equal minimum and maximum sizes are how Qt holds a widget at one size, so the user cannot drag
  // it larger or smaller.
  EXPECT_EQ(w->minimumSize(), w->maximumSize());
  // The client area is what the frame leaves, less the status bar along the bottom.
  const QMargins m = w->windowHandle()->frameMargins();
  // Client width is the outer width less the side borders. For example, 4-pixel margins on each
  // side give 740 - 4 - 4 = 732.
  EXPECT_EQ(win->ClientWidth(), 740 - m.left() - m.right());
  EXPECT_EQ(w->height(), 468 - m.top() - m.bottom());
  auto* status = w->findChild<QStatusBar*>();
  ASSERT_NE(status, nullptr);
  // QRect::bottom() is top + height - 1, so this checks that the status bar's last row is the
  // widget's last row.
  EXPECT_EQ(status->geometry().bottom(), w->height() - 1);
  EXPECT_EQ(status->width(), w->width());
  // The client height reported to callers stops above the status bar, so children placed at its
  // full height would not be hidden behind the bar.
  EXPECT_EQ(win->ClientHeight(), w->height() - status->height());
  EXPECT_EQ(win->Text(), "MV Player V3.05");
  win->SetText("MV Player - song");
  EXPECT_EQ(w->windowTitle().toStdString(), "MV Player - song");
  win->SetStatusText("    HOST -  - caption");
  EXPECT_EQ(win->StatusText(), "    HOST -  - caption");
  // The status bar stays above children added later.
  GuiButton* b = GuiButton::Create("low", 0, w->height() - 10, 100, 30, win.get());
  // Later siblings in children() paint over earlier ones, so the status bar must come after a
  // child that was added after it.
  EXPECT_GT(w->children().indexOf(status), w->children().indexOf(b->NativeWidget()));
}

TEST_F(GadgetGeometry, ChildrenSitInTheirParentsClientAreaWithTheRequestedOuterSize) {
  auto win = GuiWindow::Create("t", 0, 0, 740, 468);
  GuiGroupBox* main = GuiGroupBox::Create("Main", 212, 64, 164, 56, win.get());
  GuiGroupBox* meter = GuiGroupBox::Create("", 14, 120, 492, 122, win.get());
  // The flag given here is only read back at the end, through CreationFlags().
  GuiGroupBox* tools = GuiGroupBox::Create("Tools", 18, 8, 484, 47, win.get(), GuiGroupBox::ReportsInput);
  ASSERT_TRUE(main && meter && tools);
  // Sized from main's client area (5 narrower), so it only fits if ClientWidth and ClientHeight
  // are right.
  GuiSlider* vol = GuiSlider::Create(2, 3, main->ClientWidth() - 5, main->ClientHeight(), main);
  GuiLevelBar* left = GuiLevelBar::Create(1, 18, 482, 28, meter);
  GuiButton* clip = GuiButton::Create("Clip", 345, 3, 50, 19, tools);
  // The CheckBox style is what makes this button report the CheckBox kind in the table below.
  GuiButton* cb4 = GuiButton::Create("x", 530, 160, 75, 33, win.get(), GuiButton::Style::CheckBox);
  ASSERT_TRUE(vol && left && clip && cb4);

  // Each row holds one gadget, the parent it must report, its kind and the rectangle it was
  // created with.
  struct Row {
    Gadget* g;
    Gadget* parent;
    GadgetKind kind;
    QRect rect;  // in the parent's client area
  } rows[] = {
      {main, win.get(), GadgetKind::GroupBox, {212, 64, 164, 56}},
      {meter, win.get(), GadgetKind::GroupBox, {14, 120, 492, 122}},
      {vol, main, GadgetKind::Slider, {2, 3, main->ClientWidth() - 5, main->ClientHeight()}},
      {left, meter, GadgetKind::LevelBar, {1, 18, 482, 28}},
      {clip, tools, GadgetKind::PushButton, {345, 3, 50, 19}},
      {cb4, win.get(), GadgetKind::CheckBox, {530, 160, 75, 33}},
  };
  for (const Row& r : rows) {
    // Labels any failure with the gadget's text. The meter box has an empty title, so its failures
    // carry a blank label.
    SCOPED_TRACE(r.g->Text());
    EXPECT_EQ(r.g->Parent(), r.parent);
    EXPECT_EQ(r.g->Kind(), r.kind);
    // X/Y are relative to the parent's client area, not to its native widget. So a child of a
    // titled group box still reports the numbers it was created with.
    EXPECT_EQ(QRect(r.g->X(), r.g->Y(), r.g->Width(), r.g->Height()), r.rect);
    // The native widget has exactly the requested outer size, with nothing added for borders.
    EXPECT_EQ(r.g->NativeWidget()->size(), r.rect.size());
  }

  // A group box's client area lies inside its frame, below the title line.
  for (GuiGroupBox* box : {main, meter, tools}) {
    QGroupBox* qb = static_cast<QGroupBox*>(box->NativeWidget());
    // A probe filling the box's whole client area from (0,0) shows, through PosIn, where that area
    // lies inside the group box widget.
    GuiButton* probe = GuiButton::Create("p", 0, 0, box->ClientWidth(), box->ClientHeight(), box);
    const QRect area(PosIn(probe, box), probe->NativeWidget()->size());
    EXPECT_TRUE(qb->rect().contains(area)) << box->Text();
    // The area starts at least one text line down, below where the title is drawn.
    EXPECT_GE(area.top(), qb->fontMetrics().height()) << box->Text();
    // These strict bounds leave at least one pixel of frame on the left, right and bottom.
    EXPECT_GT(area.left(), 0);
    EXPECT_LT(area.right(), qb->width() - 1);
    EXPECT_LT(area.bottom(), qb->height() - 1);
  }
  // An empty title leaves the client area where a title would put it.
  EXPECT_EQ(PosIn(left, meter) - QPoint(1, 18), PosIn(vol, main) - QPoint(2, 3));
  EXPECT_EQ(tools->CreationFlags(), GuiGroupBox::ReportsInput);
}

TEST_F(GadgetGeometry, OnlyContainersTakeChildren) {
  auto win = GuiWindow::Create("t", 0, 0, 300, 200);
  GuiButton* b = GuiButton::Create("b", 0, 0, 50, 20, win.get());
  // A push button cannot hold children, so creating a gadget inside it yields null.
  EXPECT_EQ(GuiButton::Create("c", 0, 0, 50, 20, b), nullptr);
  // A null parent is refused as well.
  EXPECT_EQ(GuiSlider::Create(0, 0, 50, 20, nullptr), nullptr);
  EXPECT_EQ(GuiCanvas::Create(0, 0, 50, 20, b), nullptr);
  // Absurd sizes are clamped rather than handed to the toolkit.
  GuiButton* huge = GuiButton::Create("h", -1000000, 5, 2000000000, -7, win.get());
  ASSERT_NE(huge, nullptr);
  // The negative height comes back as 0.
  EXPECT_EQ(huge->Height(), 0);
  // The width is capped at 65536 pixels or less.
  EXPECT_LE(huge->Width(), 1 << 16);
}

TEST_F(GadgetGeometry, ScrollPanelFitsItsChildrenAndScrollsWithoutAHorizontalBar) {
  auto win = GuiWindow::Create("t", 0, 0, 740, 468);
  GuiScrollPanel* view = GuiScrollPanel::Create(14, 254, 492, 174, win.get());
  ASSERT_NE(view, nullptr);
  GuiCanvas* canvas = GuiCanvas::Create(0, 0, 8192, 149, view);
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->Parent(), view);
  // Sizes the client area to the bounding box of the children plus the given margin. With margin 0
  // that is exactly the canvas, 8192 x 149.
  view->FitClientToChildren(0);
  EXPECT_EQ(view->ClientWidth(), 8192);
  EXPECT_EQ(view->ClientHeight(), 149);
  auto* area = static_cast<QScrollArea*>(view->NativeWidget());
  // The horizontal bar stays hidden even though 8192 is far wider than the 492-pixel panel, so
  // sideways moves come only through ScrollTo.
  EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(area->verticalScrollBar()->isVisible());  // 149 rows fit in 174

  view->ScrollTo(100, 0);
  EXPECT_EQ(view->ScrollX(), 100);
  // Scrolling right by 100 moves the canvas origin 100 pixels left of the viewport's origin.
  EXPECT_EQ(canvas->NativeWidget()->mapTo(area->viewport(), QPoint(0, 0)), QPoint(-100, 0));
  view->ScrollTo(1000000, 0);  // clamped to the end of the client area
  // The largest offset is client width less viewport width. For example, a 490-pixel viewport
  // gives 8192 - 490 = 7702.
  EXPECT_EQ(view->ScrollX(), 8192 - area->viewport()->width());
  view->ScrollTo(0, 0);
  EXPECT_EQ(view->ScrollX(), 0);
  // The margin adds to the width: 8192 + 10 = 8202.
  view->FitClientToChildren(10);
  EXPECT_EQ(view->ClientWidth(), 8202);
}

// A level bar is a framed groove filled from the left in the highlight colour, as far as its
// level reaches, at every level; the pixels say so whatever repainted them last.
TEST_F(GadgetGeometry, LevelBarsFillTheirGrooveAsFarAsTheLevel) {
  auto win = GuiWindow::Create("t", 0, 0, 500, 200);
  GuiLevelBar* bar = GuiLevelBar::Create(1, 18, 482, 28, win.get());
  QWidget* w = bar->NativeWidget();
  // The expected colours come from the bar's own palette, so the checks hold under any style or
  // theme.
  const QPalette& pal = w->palette();
  const QRgb highlight = pal.color(QPalette::Highlight).rgb();
  const QRgb base = pal.color(QPalette::Base).rgb();
  // The frame colour is the window colour made darker by a factor of 1.4, which is what
  // darker(140) does.
  const QRgb frame = pal.color(QPalette::Window).darker(140).rgb();
  // The levels rise and then fall back to 0. Fill left over from an earlier, higher level would
  // show as wrong pixels in the later rounds.
  for (double level : {0.0, 0.004, 0.37, 0.5, 0.999, 1.0, 0.2, 0.0}) {
    SCOPED_TRACE(level);
    bar->SetValue(level);
    // Converted to RGB32 so that pixel() returns values comparable with the opaque QRgb colours
    // above.
    const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(482, 28));
    // The groove is 480 pixels wide (482 less one frame pixel each side). The level is rounded to
    // 4 decimals and then divided in integers: 0.004 gives 480*40/10000 = 1, 0.37 gives 177, 0.999
    // gives 479 and 1.0 gives 480.
    const int fill = static_cast<int>(480 * std::lround(level * 10000) / 10000);
    for (int y : {0, 27}) EXPECT_EQ(shot.pixel(240, y), frame);
    for (int x : {0, 481}) EXPECT_EQ(shot.pixel(x, 14), frame);
    // Column x is the groove's (x-1)th pixel, filled when that index is below the fill width. Rows
    // 1 and 26 are the first and last groove rows, so the fill must span the full height.
    for (int x = 1; x <= 480; ++x) {
      ASSERT_EQ(shot.pixel(x, 1), x - 1 < fill ? highlight : base) << "x " << x;
      ASSERT_EQ(shot.pixel(x, 26), x - 1 < fill ? highlight : base) << "x " << x;
    }
  }
}

TEST_F(GadgetGeometry, TextsStatesAndColours) {
  auto win = GuiWindow::Create("t", 0, 0, 500, 200);
  GuiButton* open = GuiButton::Create("Open", 4, 3, 70, 19, win.get());
  GuiButton* list = GuiButton::Create("Place to list", 10, 30, 100, 23, win.get(), GuiButton::Style::DefaultPush);
  GuiButton* loop = GuiButton::Create("Loop", 10, 60, 70, 19, win.get(), GuiButton::Style::Toggle);
  GuiButton* clip = GuiButton::Create("Clip", 345, 3, 50, 19, win.get());
  GuiLevelBar* bar = GuiLevelBar::Create(1, 100, 200, 28, win.get());
  GuiSlider* pan = GuiSlider::Create(1, 140, 200, 30, win.get());

  // The DefaultPush style shows up both as its own kind and as Qt's default-button flag.
  EXPECT_EQ(list->Kind(), GadgetKind::DefaultButton);
  EXPECT_TRUE(static_cast<QPushButton*>(list->NativeWidget())->isDefault());
  EXPECT_FALSE(static_cast<QPushButton*>(open->NativeWidget())->isCheckable());
  EXPECT_TRUE(static_cast<QPushButton*>(loop->NativeWidget())->isCheckable());

  loop->SetText(">Loop<");
  EXPECT_EQ(loop->Text(), ">Loop<");
  open->SetText("A & B");  // not taken as a keyboard mnemonic
  EXPECT_EQ(open->Text(), "A & B");
  // Qt reads a single & as a mnemonic marker. The native text doubles it so that it shows
  // literally, while Text() returns the string as it was given.
  EXPECT_EQ(static_cast<QPushButton*>(open->NativeWidget())->text().toStdString(), "A && B");

  open->SetEnabled(false);
  EXPECT_FALSE(open->Enabled());
  open->SetEnabled(true);
  EXPECT_TRUE(open->Enabled());
  loop->SetSelected(true);
  EXPECT_TRUE(loop->Selected());
  open->SetSelected(true);  // push buttons have no selected state
  EXPECT_FALSE(open->Selected());

  // Setting the value right after the range leaves the slider at 0 inside [-9, 9].
  pan->SetRange(-9, 9);
  pan->SetValue(0);
  EXPECT_EQ(pan->Minimum(), -9);
  EXPECT_EQ(pan->Maximum(), 9);
  // A value above the range is clamped to the maximum, 9.
  pan->SetValue(50);
  EXPECT_EQ(pan->Value(), 9);
  // With the bounds given in reverse order, the test only fixes that 5, the larger bound, ends up
  // as the maximum.
  pan->SetRange(5, 1);
  EXPECT_EQ(pan->Maximum(), 5);

  // Only the result of the whole sequence is checked. After a value above 1, a negative value and
  // NaN, the level reads 0.
  for (double v : {0.25, 1.5, -0.5, std::numeric_limits<double>::quiet_NaN()}) bar->SetValue(v);
  EXPECT_EQ(bar->Value(), 0.0);
  bar->SetValue(0.5);
  EXPECT_EQ(bar->Value(), 0.5);
  // Values above 1 are clamped to 1.
  bar->SetValue(2.0);
  EXPECT_EQ(bar->Value(), 1.0);

  // A disabled lamp still shows its colour.
  clip->SetEnabled(false);
  // -1 in every channel means no background colour has been set yet.
  EXPECT_EQ(clip->BackgroundColor(), (Rgb{-1, -1, -1}));
  clip->SetBackgroundColor(255, 0, 0);
  EXPECT_EQ(clip->BackgroundColor(), (Rgb{255, 0, 0}));
  // Pixel (6,9) lies well inside the 50 x 19 button face. A red channel more than 80 above green
  // shows the colour is painted even while the button is disabled.
  const QColor red = clip->NativeWidget()->grab().toImage().pixelColor(6, 9);
  EXPECT_GT(red.red(), red.green() + 80);
  // A near-grey colour must come out with red and green within 10 of each other, so no red is left
  // over from before.
  clip->SetBackgroundColor(236, 236, 236);
  const QColor grey = clip->NativeWidget()->grab().toImage().pixelColor(6, 9);
  EXPECT_LT(std::abs(grey.red() - grey.green()), 10);
  // Only forces a repaint of the disabled, coloured button; nothing is checked afterwards.
  clip->Redraw();
}

TEST_F(GadgetGeometry, FontsAndFocus) {
  auto win = GuiWindow::Create("t", 0, 0, 740, 468);
  auto font = GuiFont::Load("Arial", 8, GuiFont::Plain);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->Points(), 8.0);
  EXPECT_EQ(font->Family(), "Arial");
  // Where a substitute family is installed, the resolved family may be that substitute, while
  // Family() keeps the name that was asked for.
  if (QFontDatabase::families().contains(QStringLiteral("Liberation Sans"))) {
    EXPECT_TRUE(font->ResolvedFamily() == "Liberation Sans" || font->ResolvedFamily() == "Arial") << font->ResolvedFamily();
  }
  GuiButton* cb1 = GuiButton::Create("song", 530, 70, 300, 33, win.get(), GuiButton::Style::CheckBox);
  cb1->SetFont(*font);
  EXPECT_EQ(cb1->NativeWidget()->font().pointSizeF(), 8.0);
  EXPECT_FALSE(cb1->NativeWidget()->font().bold());
  // An empty family, a zero size and a NaN size each load nothing.
  EXPECT_EQ(GuiFont::Load("", 8), nullptr);
  EXPECT_EQ(GuiFont::Load("Arial", 0), nullptr);
  EXPECT_EQ(GuiFont::Load("Arial", std::numeric_limits<double>::quiet_NaN()), nullptr);

  GuiScrollPanel* view = GuiScrollPanel::Create(14, 254, 492, 174, win.get());
  // Activate gives the panel keyboard focus, and activating another gadget takes it away again.
  view->Activate();
  EXPECT_TRUE(view->HasFocus());
  cb1->Activate();
  EXPECT_FALSE(view->HasFocus());
}

TEST_F(GadgetGeometry, GroupBoxPictureIsDrawnCentredBehindTheFrame) {
  // The embedded blobs must be registered before an incbin:: name can be loaded.
  RegisterEmbeddedBlobs();
  auto picture = LoadPixmap("incbin::vu8.png");
  ASSERT_NE(picture, nullptr);
  auto win = GuiWindow::Create("t", 0, 0, 740, 468);
  struct Case {
    int w, h;
  } cases[] = {{492, 122}, {501, 130}, {400, 90}};  // larger, odd margins, smaller than the picture
  for (const Case& c : cases) {
    // Each case adds a new box at the same spot; the boxes from earlier cases stay in the window.
    GuiGroupBox* box = GuiGroupBox::Create("", 14, 120, c.w, c.h, win.get());
    box->SetPicture(picture);
    EXPECT_EQ(box->Picture(), picture.get());
    const QImage shot = box->NativeWidget()->grab().toImage();
    // The picture is 492 x 107 and centred, with integer division truncating toward zero. 501 x
    // 130 gives offset (4, 11), and 400 x 90 gives (-46, -8), so the picture overhangs the smaller
    // box.
    const int ox = (c.w - 492) / 2, oy = (c.h - 107) / 2;
    // Points well inside the frame: the band, the background, the cyan L box.
    for (QPoint p : {QPoint(200, 50), QPoint(100, 100), QPoint(12, 24), QPoint(250, 20)}) {
      const QPoint at = p + QPoint(ox, oy);
      // Points that land in the title band (above row 20), within 5 pixels of the other edges, or
      // outside the box are skipped.
      if (at.x() < 5 || at.y() < 20 || at.x() >= c.w - 5 || at.y() >= c.h - 5) continue;
      // The style may tint the inside of the frame a little.
      const Rgb want = picture->PixelAt(p.x(), p.y());
      const QColor got = shot.pixelColor(at);
      // Each channel may differ from the picture by up to 6.
      EXPECT_NEAR(got.red(), want.r, 6) << c.w << "x" << c.h << " at " << p.x() << "," << p.y();
      EXPECT_NEAR(got.green(), want.g, 6) << c.w << "x" << c.h << " at " << p.x() << "," << p.y();
      EXPECT_NEAR(got.blue(), want.b, 6) << c.w << "x" << c.h << " at " << p.x() << "," << p.y();
    }
  }
}
