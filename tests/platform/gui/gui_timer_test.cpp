// The real timer over a short interval. The rate arithmetic itself is tested exactly in
// tests/platform/tick_schedule_test.cpp; here only loose bounds, as the machine may be busy.
#include "platform/gui/gui_timer.h"

#include <chrono>

#include "gui_fixture.h"

using GuiTimerTest = GuiTest;

TEST_F(GuiTimerTest, EmitsNumberedTicksAtRoughlyItsRate) {
  auto timer = GuiTimer::Create(136.0);
  EXPECT_EQ(timer->Rate(), 136.0);
  const auto start = std::chrono::steady_clock::now();
  int ticks = 0;
  int last_data = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(400)) {
    if (WaitEvent() != TimerTick) continue;
    const TEvent& e = EventQueue::Current();
    ASSERT_EQ(e.source, timer.get());
    EXPECT_EQ(e.data, last_data + 1);
    last_data = e.data;
    ++ticks;
  }
  // Ticks come a few per wake-up: the last ones may still be queued.
  while (EventQueue::Pop())
    if (EventQueue::Current().id == TimerTick) ++ticks;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(ticks, timer->Ticks());
  EXPECT_LE(ticks, elapsed * 136.0 + 1.0);
  EXPECT_GE(ticks, 0.5 * 400 * 0.136);
}

TEST_F(GuiTimerTest, ATimerDestroyedByItsOwnTickStopsCleanly) {
  struct Owner : TObject {
    std::unique_ptr<GuiTimer> timer;
  } owner;
  owner.timer = GuiTimer::Create(500.0);
  auto hook = [](int, TObject* data, TObject* context) -> TObject* {
    auto* o = static_cast<Owner*>(context);
    if (static_cast<TEvent*>(data)->source == o->timer.get()) o->timer.reset();
    return data;
  };
  EventHooks::Add(EmitEventHook, hook, &owner, 1);
  EXPECT_EQ(WaitEvent(), TimerTick);
  EventHooks::Remove(EmitEventHook, hook, &owner);
  EXPECT_EQ(owner.timer, nullptr);
  PollSystem();  // nothing left to fire
  EXPECT_TRUE(EventQueue::Empty());
}
