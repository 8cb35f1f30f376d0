// The real timer over a short interval. The rate arithmetic itself is tested exactly in
// tests/platform/tick_schedule_test.cpp; here only loose bounds, as the machine may be busy.
#include "platform/gui/gui_timer.h"

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <vector>

#include "gui_fixture.h"

using GuiTimerTest = GuiTest;

TEST_F(GuiTimerTest, EmitsNumberedTicksAtRoughlyItsRate) {
  // The clock starts before the timer does: the timer's first period counts from its creation.
  const auto start = std::chrono::steady_clock::now();
  auto timer = GuiTimer::Create(136.0);
  EXPECT_EQ(timer->Rate(), 136.0);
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

// A handler that runs a message loop of its own for 1.5 s (as a modal dialog does): the ticks
// that fell due meanwhile come afterwards, no more than one second's worth, as after any stall.
TEST_F(GuiTimerTest, TicksDueWhileAHandlerRunsComeAfterItUpToOneSecond) {
  using Clock = std::chrono::steady_clock;
  struct HandlerContext : TObject {
    const TObject* timer = nullptr;
    bool held = false;
    Clock::time_point released{};
    std::vector<Clock::time_point> ticks;
  } ctx;
  auto timer = GuiTimer::Create(100.0);
  ctx.timer = timer.get();
  auto hook = [](int, TObject* data, TObject* context) -> TObject* {
    auto* c = static_cast<HandlerContext*>(context);
    auto* e = static_cast<TEvent*>(data);
    if (e->id == TimerTick && e->source == c->timer) c->ticks.push_back(Clock::now());
    if (e->id == GadgetAction && e->source == c) {  // the handler that holds the GUI thread
      QEventLoop loop;
      QTimer::singleShot(1500, &loop, &QEventLoop::quit);
      loop.exec();
      c->released = Clock::now();
      c->held = true;
    }
    return data;
  };
  EventHooks::Add(EmitEventHook, hook, &ctx, 1);
  QTimer::singleShot(50, [&ctx] { EmitEvent(GadgetAction, &ctx); });
  while (!ctx.held || Clock::now() - ctx.released < std::chrono::milliseconds(300)) WaitEvent();
  EventHooks::Remove(EmitEventHook, hook, &ctx);
  int burst = 0;
  for (Clock::time_point t : ctx.ticks)
    burst += t >= ctx.released && t < ctx.released + std::chrono::milliseconds(100);
  // One second's ticks, plus the 10 due in those 100 ms and one wake-up's batch.
  EXPECT_LE(burst, 100 + 10 + 3);
  EXPECT_GE(timer->Dropped(), 30);
}
