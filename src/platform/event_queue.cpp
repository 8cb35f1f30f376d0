/*
 * Emitted events pass through the emit hooks into a bounded queue, and Pop moves them from there
 * into Current(); a separate pending list and the dispatching flag keep hook runs from nesting.
 */
#include "platform/event_queue.h"

#include <algorithm>
#include <deque>

#include "platform/event_hooks.h"

namespace {
std::deque<TEvent>& Queue() {
  static std::deque<TEvent> q;
  return q;
}
std::deque<TEvent>& Pending() {
  static std::deque<TEvent> q;
  return q;
}
TEvent& CurrentEvent() {
  static TEvent e;
  return e;
}
bool dispatching = false;

void Enqueue(const TEvent& e) {
  auto& q = Queue();
  // At capacity the oldest event goes: with 4096 queued, a new one drops the front.
  if (q.size() >= EventQueue::kCapacity) q.pop_front();
  q.push_back(e);
}
}  // namespace

void EventQueue::Emit(const TEvent& event) {
  Pending().push_back(event);
  if (dispatching) return;  // the running dispatch below picks it up
  // The guard clears the flag however the loop ends, so a throwing hook cannot leave later emits
  // stuck in the pending list.
  struct Guard {
    Guard() { dispatching = true; }
    ~Guard() { dispatching = false; }
  } guard;
  while (!Pending().empty()) {
    TEvent e = Pending().front();
    Pending().pop_front();
    TObject* out = EventHooks::Run(EmitEventHook, &e);
    // A hook answering null drops the event; one answering a TEvent has that event queued in place
    // of the original.
    if (!out) continue;
    if (auto* ev = dynamic_cast<TEvent*>(out))
      Enqueue(*ev);
    else
      Enqueue(e);
  }
}

bool EventQueue::Pop() {
  auto& q = Queue();
  if (q.empty()) return false;
  CurrentEvent() = q.front();
  q.pop_front();
  return true;
}

bool EventQueue::Empty() { return Queue().empty(); }
bool EventQueue::Dispatching() { return dispatching; }
size_t EventQueue::Size() { return Queue().size(); }

void EventQueue::Flush(int id) {
  if (id == 0)
    Queue().clear();
  else
    std::erase_if(Queue(), [id](const TEvent& e) { return e.id == id; });
}

const TEvent& EventQueue::Current() { return CurrentEvent(); }

void EmitEvent(int id, TObject* source, int data) { EventQueue::Emit(TEvent(id, source, data)); }
