/*
 * Tests that EmitEvent runs the hooks registered at EmitEventHook at once, highest priority first
 * and then in order of registration, before the event is queued. A hook that returns null stops
 * the hooks after it and keeps the event out of the queue. Events emitted from inside a hook wait
 * until the current run of hooks has finished, and a hook removed during a run is skipped. The
 * fixture flushes the queue before and after each test and removes the hooks it added, so no hook
 * or event carries over to the next test.
 */
#include "platform/event_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/event_hooks.h"

namespace {
// A hook context that records what it saw; its tag names it in the log.
struct Recorder : TObject {
  // log is borrowed from the fixture, which outlives every Recorder it creates.
  explicit Recorder(std::string t, std::vector<std::string>* l) : tag(std::move(t)), log(l) {}
  std::string tag;
  std::vector<std::string>* log;
  bool consume = false;
};

// Logs "tag:id" only when the context is a Recorder and the data is a TEvent; answering null when
// consume is set tells the emitter to stop there.
TObject* RecordHook(int id, TObject* data, TObject* context) {
  auto* r = dynamic_cast<Recorder*>(context);
  auto* ev = dynamic_cast<TEvent*>(data);
  if (r && ev) r->log->push_back(r->tag + ":" + std::to_string(ev->id));
  return r && r->consume ? nullptr : data;
}

class EventQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { EventQueue::Flush(); }
  // TearDown runs before the members are destroyed, so each hook is removed while its Recorder
  // still exists.
  void TearDown() override {
    for (Recorder* r : registered_) EventHooks::Remove(EmitEventHook, RecordHook, r);
    EventQueue::Flush();
  }
  // The fixture owns the new Recorder; the returned pointer lets a test set consume after
  // registration.
  Recorder* Hook(const std::string& tag, int priority) {
    recorders_.push_back(std::make_unique<Recorder>(tag, &log_));
    EventHooks::Add(EmitEventHook, RecordHook, recorders_.back().get(), priority);
    registered_.push_back(recorders_.back().get());
    return recorders_.back().get();
  }
  std::vector<std::string> log_;
  std::vector<std::unique_ptr<Recorder>> recorders_;
  std::vector<Recorder*> registered_;
};
}  // namespace

TEST_F(EventQueueTest, HooksRunByPriorityThenRegistrationOrderAtEmission) {
  Hook("low", -5);
  Hook("zeroA", 0);
  Hook("high", 10);
  Hook("zeroB", 0);
  TObject source;
  EmitEvent(GadgetAction, &source, 7);
  // Ran at emission, before anyone took the event from the queue.
  EXPECT_EQ(log_, (std::vector<std::string>{"high:8193", "zeroA:8193", "zeroB:8193", "low:8193"}));
  // The one event was queued after the hooks ran, carrying its source and data; a second Pop finds
  // the queue empty.
  ASSERT_TRUE(EventQueue::Pop());
  EXPECT_EQ(EventQueue::Current().id, GadgetAction);
  EXPECT_EQ(EventQueue::Current().source, &source);
  EXPECT_EQ(EventQueue::Current().data, 7);
  EXPECT_FALSE(EventQueue::Pop());
}

TEST_F(EventQueueTest, AHookAnsweringNullStopsLowerHooksAndTheQueue) {
  Hook("high", 1);
  Hook("mid", 0)->consume = true;
  Hook("low", -1);
  EmitEvent(TimerTick, nullptr);
  // mid consumed the event, so low never ran and nothing was queued.
  EXPECT_EQ(log_, (std::vector<std::string>{"high:2049", "mid:2049"}));
  EXPECT_TRUE(EventQueue::Empty());
}

TEST_F(EventQueueTest, EventsEmittedFromAHookAreHandledAfterItInOrder) {
  // A handler that emits (as a dialog's message loop inside a handler would) must not run
  // the hooks nested: the new events follow once the current one is through.
  struct Emitter : TObject {
    std::vector<std::string>* log;
    int depth = 0;
    int max_depth = 0;
  } emitter;
  emitter.log = &log_;
  // depth rises on entry and falls on exit, so max_depth would reach 2 if the two emits inside ran
  // the hooks nested.
  auto hook = [](int, TObject* data, TObject* context) -> TObject* {
    auto* e = static_cast<Emitter*>(context);
    auto* ev = static_cast<TEvent*>(data);
    ++e->depth;
    e->max_depth = std::max(e->max_depth, e->depth);
    e->log->push_back("in:" + std::to_string(ev->data));
    if (ev->data == 1) {
      EmitEvent(TimerTick, nullptr, 2);
      EmitEvent(TimerTick, nullptr, 3);
    }
    e->log->push_back("out:" + std::to_string(ev->data));
    --e->depth;
    return data;
  };
  EventHooks::Add(EmitEventHook, hook, &emitter, 0);
  EmitEvent(TimerTick, nullptr, 1);
  EventHooks::Remove(EmitEventHook, hook, &emitter);
  EXPECT_EQ(emitter.max_depth, 1);
  EXPECT_EQ(log_, (std::vector<std::string>{"in:1", "out:1", "in:2", "out:2", "in:3", "out:3"}));
  // The queue holds 1, then 2 and 3, in the order they were emitted.
  std::vector<int> order;
  while (EventQueue::Pop()) order.push_back(EventQueue::Current().data);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(EventQueueTest, AHookRemovedWhileHooksRunIsNotCalledAnyMore) {
  // Static so that the lambda, which captures nothing and can therefore be registered as a plain
  // hook function, can still reach the victim.
  static Recorder* victim = nullptr;
  auto remover = [](int, TObject* data, TObject*) -> TObject* {
    EventHooks::Remove(EmitEventHook, RecordHook, victim);
    return data;
  };
  TObject ctx;
  EventHooks::Add(EmitEventHook, remover, &ctx, 5);
  victim = Hook("victim", 0);
  Hook("other", 0);
  EmitEvent(WindowClose, nullptr);
  EventHooks::Remove(EmitEventHook, remover, &ctx);
  // remover has priority 5, so it runs first and removes victim before victim's turn.
  EXPECT_EQ(log_, (std::vector<std::string>{"other:16387"}));
}

// After kCapacity + 10 emits the ten oldest (data 0 to 9) are gone, so the first event popped
// carries data 10; Flush(TimerTick) then drops the rest.
TEST_F(EventQueueTest, QueueKeepsTheNewestEventsWhenNobodyTakesThem) {
  const int total = static_cast<int>(EventQueue::kCapacity) + 10;
  for (int i = 0; i < total; ++i) EmitEvent(TimerTick, nullptr, i);
  EXPECT_EQ(EventQueue::Size(), EventQueue::kCapacity);
  ASSERT_TRUE(EventQueue::Pop());
  EXPECT_EQ(EventQueue::Current().data, 10);
  EventQueue::Flush(TimerTick);
  EXPECT_TRUE(EventQueue::Empty());
}
