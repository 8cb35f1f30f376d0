// The event queue. EmitEvent hands an event to the emit hooks at once and queues what they
// let through; the GUI layer's WaitEvent takes events from the front. GUI thread only.
//
// Hooks never run nested: an event emitted while the hooks are already running for another
// one (from a handler, or from a dialog's message loop opened by a handler) waits and is
// handed to the hooks right after, in emission order.
#pragma once

#include <cstddef>

#include "platform/t_event.h"

class EventQueue {
 public:
  static void Emit(const TEvent& event);
  // Takes the oldest queued event into Current(); false when the queue is empty.
  static bool Pop();
  static bool Empty();
  static size_t Size();
  // True while the hooks run for an event, that is while a handler runs (also while it shows
  // a modal dialog): an event emitted now waits until the handler is done.
  static bool Dispatching();
  // Drops every queued event (of one id, when id is not 0).
  static void Flush(int id = 0);
  // The event taken by the last Pop.
  static const TEvent& Current();

  // Queued events beyond this are dropped, oldest first, so that a program that never waits
  // cannot grow the queue without bound.
  static constexpr size_t kCapacity = 4096;
};

// Shorthand for EventQueue::Emit(TEvent(id, source, data)).
void EmitEvent(int id, TObject* source, int data = 0);
