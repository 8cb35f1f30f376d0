// The event record handed to the emit hooks and kept in the event queue.
#pragma once

#include "platform/t_object.h"

// Event kinds (ids fixed by the platform).
constexpr int TimerTick = 2049;      // source: the timer; data: tick number (wraps)
constexpr int GadgetAction = 8193;   // source: the gadget; data: slider value, 1/0 selected, or 0
constexpr int WindowClose = 16387;   // source: the window whose close box was clicked

class TEvent : public TObject {
 public:
  TEvent() = default;
  TEvent(int eventId, TObject* eventSource, int eventData = 0) : id(eventId), source(eventSource), data(eventData) {}

  int id = 0;
  TObject* source = nullptr;  // compared by identity only; never owned
  int data = 0;
  int mods = 0;  // unused so far
  int x = 0;
  int y = 0;
  TObject* extra = nullptr;  // unused so far
};
