// WaitEvent and the non-reentrant PollSystem.
#include <QTest>
#include <QTimer>

#include "platform/gui/gui_button.h"
#include "gui_fixture.h"
#include "platform/gui/gui_window.h"

namespace {
struct Probe : TObject {
  TObject* trigger = nullptr;  // source whose event makes the hook poll
  TObject* late = nullptr;     // source of the event posted from inside the hook
  bool late_seen = false;
  bool late_seen_during_poll = false;
  bool processing_in_hook = false;
};

TObject* PollingHook(int, TObject* data, TObject* context) {
  auto* p = static_cast<Probe*>(context);
  auto* e = static_cast<TEvent*>(data);
  if (e->source == p->late) p->late_seen = true;
  if (e->source == p->trigger) {
    p->processing_in_hook = ProcessingSystemMessages();
    TObject* late = p->late;
    QTimer::singleShot(0, [late] { EmitEvent(GadgetAction, late, 2); });
    PollSystem();  // must not process the posted message from here
    p->late_seen_during_poll = p->late_seen;
  }
  return data;
}
}  // namespace

using GuiSystem = GuiTest;

TEST_F(GuiSystem, WaitEventProcessesMessagesUntilAnEventIsQueued) {
  TObject source;
  QTimer::singleShot(5, [&] { EmitEvent(GadgetAction, &source, 42); });
  EXPECT_EQ(WaitEvent(), GadgetAction);
  EXPECT_EQ(EventQueue::Current().source, &source);
  EXPECT_EQ(EventQueue::Current().data, 42);
  // Events already queued come back without waiting, oldest first.
  EmitEvent(TimerTick, &source, 1);
  EmitEvent(WindowClose, &source, 0);
  EXPECT_EQ(WaitEvent(), TimerTick);
  EXPECT_EQ(WaitEvent(), WindowClose);
}

TEST_F(GuiSystem, PollFromAHandlerDoesNothingAndFromOutsideProcessesMessages) {
  Probe probe;
  TObject trigger, late;
  probe.trigger = &trigger;
  probe.late = &late;
  EventHooks::Add(EmitEventHook, PollingHook, &probe, 1);

  QTimer::singleShot(0, [&] { EmitEvent(GadgetAction, &trigger, 1); });
  EXPECT_EQ(WaitEvent(), GadgetAction);
  EXPECT_EQ(EventQueue::Current().source, &trigger);
  EXPECT_TRUE(probe.processing_in_hook);
  EXPECT_FALSE(probe.late_seen_during_poll);
  // The posted message is handled by the next pass, in order.
  EXPECT_EQ(WaitEvent(), GadgetAction);
  EXPECT_EQ(EventQueue::Current().source, &late);
  EXPECT_TRUE(probe.late_seen);

  // Outside message processing a poll does its work (and hooks run within it).
  probe.late_seen = false;
  EXPECT_FALSE(ProcessingSystemMessages());
  QTimer::singleShot(0, [&] { EmitEvent(GadgetAction, &late, 3); });
  PollSystem();
  EXPECT_TRUE(probe.late_seen);
  EXPECT_FALSE(ProcessingSystemMessages());
  EventHooks::Remove(EmitEventHook, PollingHook, &probe);
}

TEST_F(GuiSystem, AClickHandledInsideWaitEventRunsTheHookOnceBeforeWaitReturns) {
  auto win = GuiWindow::Create("t", 0, 0, 200, 100);
  GuiButton* b = GuiButton::Create("b", 0, 0, 80, 20, win.get());
  QTimer::singleShot(0, [b] { QTest::mouseClick(b->NativeWidget(), Qt::LeftButton); });
  EXPECT_EQ(WaitEvent(), GadgetAction);
  EXPECT_EQ(EventQueue::Current().source, b);
  ASSERT_EQ(Seen().size(), 1u);
}

TEST_F(GuiSystem, AppTitle) {
  SetAppTitle("MV Player V3.05");
  EXPECT_EQ(AppTitle(), "MV Player V3.05");
}
