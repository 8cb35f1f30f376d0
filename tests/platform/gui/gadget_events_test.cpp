// Real input (QTest) on gadgets and the events it reports through the emit hook.
#include <QCheckBox>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWidget>

#include "platform/gui/gui_button.h"
#include "gui_fixture.h"
#include "platform/gui/gui_group_box.h"
#include "platform/gui/gui_slider.h"
#include "platform/gui/gui_window.h"

namespace {
void Click(Gadget* g, QPoint at = QPoint(-1, -1)) {
  QWidget* w = g->NativeWidget();
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at.x() < 0 ? w->rect().center() : at);
}

// The check box reacts only to clicks on its indicator and label.
QPoint IndicatorOf(Gadget* g) {
  auto* cb = static_cast<QCheckBox*>(g->NativeWidget());
  QStyleOptionButton opt;
  opt.initFrom(cb);
  return cb->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, cb).center();
}
}  // namespace

class GadgetEvents : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    win_ = GuiWindow::Create("events", 32, 32, 740, 468);
    tools_ = GuiGroupBox::Create("Tools", 18, 8, 484, 47, win_.get());
  }
  std::unique_ptr<GuiWindow> win_;
  GuiGroupBox* tools_ = nullptr;
};

TEST_F(GadgetEvents, ButtonsReportAClickTogglesAndCheckBoxesFlipFirst) {
  struct Case {
    GuiButton::Style style;
    QPoint (*where)(Gadget*);
    bool flips;
  } cases[] = {
      {GuiButton::Style::Push, nullptr, false},
      {GuiButton::Style::DefaultPush, nullptr, false},
      {GuiButton::Style::Toggle, nullptr, true},
      {GuiButton::Style::CheckBox, &IndicatorOf, true},
  };
  for (const Case& c : cases) {
    GuiButton* b = GuiButton::Create("b", 4, 3, 70, 19, tools_, c.style);
    SCOPED_TRACE(static_cast<int>(c.style));
    ClearSeen();
    const QPoint at = c.where ? c.where(b) : QPoint(-1, -1);
    Click(b, at);
    // Reported at once, inside the click, with the new state as data.
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].id, GadgetAction);
    EXPECT_EQ(Seen()[0].source, b);
    EXPECT_EQ(Seen()[0].data, c.flips ? 1 : 0);
    EXPECT_EQ(b->Selected(), c.flips);
    Click(b, at);
    ASSERT_EQ(Seen().size(), 2u);
    EXPECT_EQ(Seen()[1].data, 0);
    EXPECT_FALSE(b->Selected());

    // The program's own changes report nothing, and disabled buttons ignore clicks.
    b->SetSelected(true);
    b->SetText("other");
    b->SetEnabled(false);
    Click(b, at);
    EXPECT_EQ(Seen().size(), 2u);
    EXPECT_EQ(b->Selected(), c.flips);
    // The events went on to the queue too.
    EXPECT_EQ(EventQueue::Size(), 2u);
    EventQueue::Flush();
  }
}

TEST_F(GadgetEvents, SliderReportsUserMovesWithTheNewValueOnly) {
  GuiSlider* s = GuiSlider::Create(2, 3, 150, 30, tools_);
  s->SetRange(0, 19);
  s->SetValue(19);
  s->SetRange(-9, 9);  // clamps the value: still the program's doing
  s->SetValue(0);
  EXPECT_TRUE(Seen().empty());

  s->Activate();
  QTest::keyClick(s->NativeWidget(), Qt::Key_Right);
  QTest::keyClick(s->NativeWidget(), Qt::Key_Left);
  QTest::keyClick(s->NativeWidget(), Qt::Key_Left);
  ASSERT_EQ(Seen().size(), 3u);
  EXPECT_EQ(Seen()[0].data, 1);
  EXPECT_EQ(Seen()[1].data, 0);
  EXPECT_EQ(Seen()[2].data, -1);
  for (const TEvent& e : Seen()) {
    EXPECT_EQ(e.id, GadgetAction);
    EXPECT_EQ(e.source, s);
  }
  ClearSeen();
  // A click on the track to the right of the handle pages toward it.
  QWidget* w = s->NativeWidget();
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() - 4, w->height() / 2));
  ASSERT_FALSE(Seen().empty());
  EXPECT_GT(Seen().back().data, -1);
  EXPECT_EQ(Seen().back().data, s->Value());
  // Home and End move it to either end in one step each.
  ClearSeen();
  QTest::keyClick(w, Qt::Key_Home);
  QTest::keyClick(w, Qt::Key_End);
  QTest::keyClick(w, Qt::Key_End);  // already there: no move, no report
  ASSERT_EQ(Seen().size(), 2u);
  EXPECT_EQ(Seen()[0].data, -9);
  EXPECT_EQ(Seen()[1].data, 9);
}

TEST_F(GadgetEvents, ASliderReportingOnReleaseReportsADragOnceWhereItEnds) {
  GuiSlider* s = GuiSlider::Create(2, 3, 150, 30, tools_);
  s->SetRange(0, 100);
  s->SetPageStep(7);
  EXPECT_EQ(s->PageStep(), 7);
  QWidget* w = s->NativeWidget();
  const QPoint handle(4, w->height() / 2);  // at value 0 the handle sits at the left end
  for (bool onRelease : {false, true}) {
    SCOPED_TRACE(onRelease ? "on release" : "while dragging");
    s->SetReportOnRelease(onRelease);
    s->SetValue(0);
    ClearSeen();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, handle);
    EXPECT_TRUE(s->Dragging());
    QTest::mouseMove(w, handle + QPoint(40, 0));
    QTest::mouseMove(w, handle + QPoint(80, 0));
    const int held = static_cast<QSlider*>(w)->sliderPosition();
    ASSERT_GT(held, 0);
    if (onRelease) {
      EXPECT_TRUE(Seen().empty());
    } else {
      EXPECT_GE(Seen().size(), 2u);
    }
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, handle + QPoint(80, 0));
    EXPECT_FALSE(s->Dragging());
    ASSERT_FALSE(Seen().empty());
    EXPECT_EQ(Seen().back().data, held);
    EXPECT_EQ(s->Value(), held);
    if (onRelease) {
      EXPECT_EQ(Seen().size(), 1u);
    }
  }
  // Page steps and keys still report at once.
  ClearSeen();
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() - 3, w->height() / 2));
  s->Activate();
  QTest::keyClick(w, Qt::Key_Left);
  ASSERT_EQ(Seen().size(), 2u);
  const int paged = Seen()[0].data;
  EXPECT_EQ(Seen()[1].data, paged - 1);
}

TEST_F(GadgetEvents, ClosingTheWindowReportsWindowCloseAndLeavesItOpen) {
  QWidget* w = win_->NativeWidget();
  EXPECT_FALSE(w->close());
  EXPECT_TRUE(w->isVisible());
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].id, WindowClose);
  EXPECT_EQ(Seen()[0].source, win_.get());
}
