// Shared pieces of the gadget tests: a fixture that starts the GUI and records every emitted
// event through an emit hook.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/event_hooks.h"
#include "platform/event_queue.h"
#include "platform/gui/gui_system.h"

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureGui();
    EventQueue::Flush();
    EventHooks::Add(EmitEventHook, &GuiTest::Record, &context_, 0);
  }
  void TearDown() override {
    EventHooks::Remove(EmitEventHook, &GuiTest::Record, &context_);
    EventQueue::Flush();
  }
  // Events seen by the hook, in emission order; timer ticks are left out unless asked for.
  std::vector<TEvent> Seen(bool with_ticks = false) const {
    std::vector<TEvent> out;
    for (const TEvent& e : context_.events)
      if (with_ticks || e.id != TimerTick) out.push_back(e);
    return out;
  }
  void ClearSeen() { context_.events.clear(); }

 private:
  struct Context : TObject {
    std::vector<TEvent> events;
  };
  static TObject* Record(int, TObject* data, TObject* context) {
    if (auto* e = dynamic_cast<TEvent*>(data)) static_cast<Context*>(context)->events.push_back(*e);
    return data;
  }
  Context context_;
};
