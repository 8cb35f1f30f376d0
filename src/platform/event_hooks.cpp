#include "platform/event_hooks.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {
struct Entry {
  int id;
  HookFunction fn;
  TObject* context;
  int priority;
  uint64_t serial;  // registration order, also identifies the entry while hooks run
};

std::vector<Entry>& Entries() {
  static std::vector<Entry> entries;
  return entries;
}
uint64_t next_serial = 1;
}  // namespace

void EventHooks::Add(int id, HookFunction fn, TObject* context, int priority) {
  if (!fn) return;
  auto& entries = Entries();
  Entry e{id, fn, context, priority, next_serial++};
  // Insert after every entry of the same or higher priority: stable by registration order.
  auto pos = std::find_if(entries.begin(), entries.end(), [&](const Entry& x) { return x.priority < priority; });
  entries.insert(pos, e);
}

void EventHooks::Remove(int id, HookFunction fn, TObject* context) {
  auto& entries = Entries();
  std::erase_if(entries, [&](const Entry& e) { return e.id == id && e.fn == fn && e.context == context; });
}

TObject* EventHooks::Run(int id, TObject* data) {
  // Walk a snapshot so that hooks may add or remove hooks; skip entries removed meanwhile.
  std::vector<Entry> snapshot;
  for (const Entry& e : Entries())
    if (e.id == id) snapshot.push_back(e);
  for (const Entry& e : snapshot) {
    const auto& live = Entries();
    const bool still_there =
        std::any_of(live.begin(), live.end(), [&](const Entry& x) { return x.serial == e.serial; });
    if (!still_there) continue;
    data = e.fn(id, data, e.context);
    if (!data) return nullptr;
  }
  return data;
}
