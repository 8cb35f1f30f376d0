#include "engine/frontend/source_keep_alive.h"

#include <map>
#include <mutex>
#include <vector>

#include "engine/decoders/mv_music.h"

namespace {

struct Entry {
  IMvMusic::DisposeFn original = nullptr;
  std::vector<std::shared_ptr<const void>> holders;
};

// Never destroyed: disposals can happen during process exit.
std::mutex& TableMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<IMvMusic*, Entry>& Table() {
  static auto* table = new std::map<IMvMusic*, Entry>;
  return *table;
}

void DisposeAndDropHolders(IMvMusic* source) {
  Entry entry;
  {
    std::lock_guard<std::mutex> lock(TableMutex());
    auto it = Table().find(source);
    if (it == Table().end()) return;  // not ours: cannot happen, the routine is only installed by Attach
    entry = std::move(it->second);
    Table().erase(it);
  }
  if (entry.original) entry.original(source);
  // entry.holders go here, after the source that read their memory.
}

}  // namespace

void SourceKeepAlive::Attach(IMvMusic* source, std::shared_ptr<const void> holder) {
  if (!source || !holder) return;
  std::lock_guard<std::mutex> lock(TableMutex());
  auto [it, inserted] = Table().try_emplace(source);
  if (inserted) {
    it->second.original = source->dispose;
    source->dispose = &DisposeAndDropHolders;
  }
  for (const auto& h : it->second.holders)
    if (h == holder) return;
  it->second.holders.push_back(std::move(holder));
}

long SourceKeepAlive::Count(IMvMusic* source) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = Table().find(source);
  return it == Table().end() ? 0 : static_cast<long>(it->second.holders.size());
}
