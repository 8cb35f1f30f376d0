// The whole window as start-up and TApp build it: every control's kind, text, place, parent,
// state and range; the start-up pauses, title and caption; fonts and the meter picture.
#include <QFont>
#include <QImage>
#include <QWidget>

#include "platform/gui/gui_button.h"
#include "platform/gui/gui_canvas.h"
#include "platform/gui/gui_font.h"
#include "platform/gui/gui_group_box.h"
#include "platform/gui/gui_level_bar.h"
#include "platform/gui/gui_scroll_panel.h"
#include "platform/gui/gui_slider.h"
#include "platform/gui/gui_system.h"
#include "platform/gui/gui_timer.h"
#include "platform/gui/gui_window.h"
#include "platform/gui/pixmap.h"
#include "player_fixture.h"
#include "support/wav_writer.h"

namespace {

struct Expected {
  const char* name;
  Gadget* gadget;
  GadgetKind kind;
  std::string text;
  int x, y, w, h;
  Gadget* parent;
  bool enabled;
};

struct SliderRange {
  const char* name;
  GuiSlider* slider;
  Gadget* group;
  int minimum, maximum, value;
};

}  // namespace

class WindowLayout : public PlayerTest {};

TEST_F(WindowLayout, EveryControlAsListed) {
  // Two entries and an empty line: the boxes show their labels, the rest "Empty".
  ASSERT_TRUE(WriteFile("mv_list.txt", {'/', 'm', '/', 'O', 'n', 'e', '.', 'w', 'a', 'v', '\r', '\n', 'C', ':', '\\',
                                        'T', 'w', 'o', '.', 'x', '.', 'f', 'l', 'a', 'c', '\r', '\n', '\r', '\n'}));
  Start();
  AppState& s = state_;
  TApp& a = App();
  Gadget* win = s.MainWindow.get();
  Gadget* tools = s.ToolsPanel;
  using K = GadgetKind;
  std::vector<Expected> table = {
      {"MainWindow", win, K::Window, "MV Player V3.05", 32, 32, 740, 468, nullptr, true},
      {"HistoryView", s.HistoryView, K::ScrollPanel, "", 14, 254, 492, 174, win, true},
      {"HistoryCanvas", s.HistoryCanvas, K::Canvas, "", 0, 0, 8192, 149, s.HistoryView, true},
      {"MeterPanel", s.MeterPanel, K::GroupBox, "", 14, 120, 492, 122, win, true},
      {"LeftMeter", s.LeftMeter, K::LevelBar, "", 1, 18, 482, 28, s.MeterPanel, true},
      {"RightMeter", s.RightMeter, K::LevelBar, "", 1, 46, 482, 28, s.MeterPanel, true},
      {"MainGroup", s.MainGroup, K::GroupBox, "Main", 212, 64, 164, 56, win, true},
      {"VolumeSlider", s.VolumeSlider, K::Slider, "", 2, 3, s.MainGroup->ClientWidth() - 5,
       s.MainGroup->ClientHeight(), s.MainGroup, true},
      {"ToolsPanel", tools, K::GroupBox, "Tools", 18, 8, 484, 47, win, true},
      {"ClipLamp", s.ClipLamp, K::PushButton, "Clip", 345, 3, 50, 19, tools, false},
      {"myload", a.myload, K::PushButton, "Open", 4, 3, 70, 19, tools, true},
      {"myplay", a.myplay, K::PushButton, "Play", 80, 3, 70, 19, tools, true},
      {"mylop", a.mylop, K::ToggleButton, "Loop", 156, 3, 70, 19, tools, true},
      {"mydivdue", a.mydivdue, K::ToggleButton, "Slow", 232, 3, 50, 19, tools, true},
      {"myperdue", a.myperdue, K::ToggleButton, "Fast", 288, 3, 50, 19, tools, true},
      {"myabout", a.myabout, K::PushButton, "WEB", 403, 3, 70, 19, tools, true},
      {"PosGroup", a.PosGroup, K::GroupBox, "In progress", 18, 64, 190, 56, win, true},
      {"myslider", a.myslider, K::Slider, "", 2, 3, a.PosGroup->ClientWidth() - 5, a.PosGroup->ClientHeight(),
       a.PosGroup, true},
      {"listbutt", a.listbutt, K::DefaultButton, "Place to list", 514, 25, 100, 23, win, true},
      {"delbutt", a.delbutt, K::DefaultButton, "Edit the list", 624, 25, 100, 23, win, true},
      {"PanGroup", a.PanGroup, K::GroupBox, "Pan", 380, 64, 123, 56, win, true},
      {"mypan", a.mypan, K::Slider, "", 2, 3, a.PanGroup->ClientWidth() - 5, a.PanGroup->ClientHeight(), a.PanGroup,
       true},
  };
  const char* labels[10] = {"One", "Two.x", "Empty", "Empty", "Empty", "Empty", "Empty", "Empty", "Empty", "Empty"};
  for (int k = 1; k <= 10; ++k) {
    table.push_back({"cb", a.cb[k - 1], K::CheckBox, labels[k - 1], 530, 70 + 30 * (k - 1), k == 4 ? 75 : 300, 33,
                     win, true});
  }
  for (const Expected& e : table) {
    SCOPED_TRACE(e.name);
    ASSERT_NE(e.gadget, nullptr);
    EXPECT_EQ(e.gadget->Kind(), e.kind);
    EXPECT_EQ(e.gadget->Text(), e.text);
    EXPECT_EQ(e.gadget->X(), e.x);
    EXPECT_EQ(e.gadget->Y(), e.y);
    EXPECT_EQ(e.gadget->Width(), e.w);
    EXPECT_EQ(e.gadget->Height(), e.h);
    EXPECT_EQ(e.gadget->Parent(), e.parent);
    EXPECT_EQ(e.gadget->Enabled(), e.enabled);
    EXPECT_FALSE(e.gadget->Selected());
    EXPECT_TRUE(e.gadget->NativeWidget()->isVisible());
  }
  // The sliders fill their boxes, less 5 pixels on the right.
  for (Gadget* g : {static_cast<Gadget*>(s.MainGroup), static_cast<Gadget*>(a.PosGroup),
                    static_cast<Gadget*>(a.PanGroup)}) {
    EXPECT_GT(g->ClientWidth(), 100);
    EXPECT_GT(g->ClientHeight(), 15);
  }
  const SliderRange ranges[] = {
      {"VolumeSlider", s.VolumeSlider, s.MainGroup, 0, 19, 19},
      {"mypan", a.mypan, a.PanGroup, -9, 9, 0},
      {"myslider", a.myslider, a.PosGroup, 0, 0, 0},
  };
  for (const SliderRange& r : ranges) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.slider->Minimum(), r.minimum);
    EXPECT_EQ(r.slider->Maximum(), r.maximum);
    EXPECT_EQ(r.slider->Value(), r.value);
  }
  // The history canvas fills the view's client area exactly.
  EXPECT_EQ(s.HistoryView->ClientWidth(), 8192);
  EXPECT_EQ(s.HistoryView->ClientHeight(), 149);
  EXPECT_EQ(s.ToolsPanel->CreationFlags(), GuiGroupBox::ReportsInput);
  EXPECT_EQ(s.MeterPanel->CreationFlags(), GuiGroupBox::None);
  // The lamp was set red, then at once light grey.
  EXPECT_EQ(s.ClipLamp->BackgroundColor(), (Rgb{236, 236, 236}));
  // The 300-wide boxes reach past the client area's right edge and are cut there; cb4 does not.
  EXPECT_GT(a.cb[0]->X() + a.cb[0]->Width(), s.MainWindow->ClientWidth());
  EXPECT_LT(a.cb[3]->X() + a.cb[3]->Width(), s.MainWindow->ClientWidth());
  // The timer, and the fields.
  ASSERT_NE(a.Timer, nullptr);
  EXPECT_DOUBLE_EQ(a.Timer->Rate(), 136.0);
  EXPECT_FALSE(s.Transport.LoopMode);
  EXPECT_FALSE(s.Transport.Playing());
  EXPECT_FALSE(s.Transport.stato);
  EXPECT_EQ(s.CurrentChannel, nullptr);
  EXPECT_EQ(s.CurrentFile, "");
}

TEST_F(WindowLayout, StartUpTitleCaptionPausesAndFonts) {
  Start();
  EXPECT_EQ(AppTitle(), "MV Player V3.05");
  EXPECT_EQ(state_.MainWindow->Text(), "MV Player V3.05");
  EXPECT_EQ(state_.MainWindow->StatusText(), "    " + HostUpper() + " - MV Player V3.05 - Wav/Flac Player");
  // 550 ms after the window, 350 ms after the preset list; nothing else while starting.
  EXPECT_EQ(sleeps_, (std::vector<int>{550, 350}));
  EXPECT_TRUE(exits_.empty());

  // Arial 8 plain on the ten preset boxes only.
  ASSERT_NE(state_.PresetFont, nullptr);
  EXPECT_EQ(state_.PresetFont->Family(), "Arial");
  EXPECT_DOUBLE_EQ(state_.PresetFont->Points(), 8.0);
  EXPECT_EQ(state_.PresetFont->Style(), GuiFont::Plain);
  for (GuiButton* box : App().cb) {
    const QFont f = box->NativeWidget()->font();
    EXPECT_EQ(f.pointSizeF(), 8.0);
    EXPECT_FALSE(f.bold() || f.italic() || f.underline() || f.strikeOut());
    EXPECT_EQ(f.family(), state_.PresetFont->NativeFont().family());
  }
  EXPECT_NE(App().myload->NativeWidget()->font().pointSizeF(), 8.0);
  // Without a list file the boxes have empty labels.
  for (GuiButton* box : App().cb) EXPECT_EQ(box->Text(), "");
}

TEST_F(WindowLayout, MeterPictureIsCentredInItsBox) {
  Start();
  ASSERT_NE(state_.MeterImage, nullptr);
  EXPECT_EQ(state_.MeterImage->Width(), 492);
  EXPECT_EQ(state_.MeterImage->Height(), 107);
  EXPECT_EQ(state_.MeterPanel->Picture(), state_.MeterImage.get());
  // Drawn at ((492 − 492) / 2, (122 − 107) / 2) = (0, 7) in the box: the cyan "L" box of the
  // picture (x 9..15, rows 14..26) shows at rows 21..33 of the box, above the level bars.
  const QImage shot = state_.MeterPanel->NativeWidget()->grab().toImage();
  const int barTop = state_.LeftMeter->NativeWidget()->y();
  ASSERT_GT(barTop, 7 + 14);
  // The box's frame tints what lies under it a little: compare with some tolerance.
  const auto near = [](QColor c, Rgb want) {
    return std::abs(c.red() - want.r) <= 8 && std::abs(c.green() - want.g) <= 8 && std::abs(c.blue() - want.b) <= 8;
  };
  const Rgb cyan{93, 236, 249};
  EXPECT_FALSE(near(shot.pixelColor(10, 7 + 13), cyan));
  for (int row = 7 + 14; row < std::min(7 + 27, barTop); ++row) {
    const Rgb want = state_.MeterImage->PixelAt(10, row - 7);
    EXPECT_TRUE(near(shot.pixelColor(10, row), want)) << "row " << row;
  }
  EXPECT_TRUE(near(shot.pixelColor(10, 7 + 14), cyan));
  EXPECT_EQ(state_.MeterImage->PixelAt(10, 15), (Rgb{93, 236, 249}));
}

TEST_F(WindowLayout, ClosingTheWindowEndsTheProcessWithZero) {
  Start();
  // A real close request on the window's widget (as the close box sends).
  state_.MainWindow->NativeWidget()->close();
  EXPECT_EQ(exits_, (std::vector<int>{0}));
  // Another source of the same event id is not the main window.
  Emit(WindowClose, App().myload);
  EXPECT_EQ(exits_.size(), 1u);
}

// The window keeps its size: it offers no maximise (no button, and a size the window manager
// cannot change), only minimise and close.
TEST_F(WindowLayout, TheFixedSizeWindowOffersNoMaximise) {
  Start();
  const QWidget* w = state_.MainWindow->NativeWidget();
  EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowFullscreenButtonHint));
  EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_EQ(w->minimumSize(), w->maximumSize());
  EXPECT_EQ(w->minimumSize(), w->size());
}
