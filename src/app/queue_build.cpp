/*
 * Runs the queue build on a thread of its own. The constructor starts Run, which expands the
 * inputs through BuildQueue and hands each file's findings to Publish. Publish moves them into the
 * batch guarded by mutex_, and the owner's Take empties that batch. The destructor sets stop_,
 * which Publish answers with false so that BuildQueue ends, and then joins.
 */
#include "app/queue_build.h"

#include <iterator>
#include <utility>

#include "app/open_queue_entry.h"

QueueBuild::QueueBuild(std::vector<std::string> inputs, bool loadFirst) : loadFirst_(loadFirst) {
  thread_ = std::thread(&QueueBuild::Run, this, std::move(inputs));
}

QueueBuild::~QueueBuild() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

QueueBuild::Batch QueueBuild::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  Batch taken = std::move(pending_);
  pending_ = Batch();
  // A moved-from batch is in a valid but unspecified state, so pending_ is reset before done is
  // carried over. Once done is set, every later Take still says done.
  pending_.done = taken.done;  // stays done
  return taken;
}

void QueueBuild::Run(std::vector<std::string> inputs) {
  QueueFiles found;
  BuildQueue(inputs, found, [this, &found] { return Publish(found); });
  Publish(found);
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.done = true;
}

bool QueueBuild::Publish(QueueFiles& found) {
  std::vector<QueueEntry> entries = std::move(found.entries);
  found.entries.clear();
  TMusicPtr first;
  size_t from = 0;
  if (loadFirst_ && !firstFound_) {
    // The first entry that loads plays first; the ones before it cannot be played.
    for (; from < entries.size() && !stop_; ++from) {
      std::string why;
      first = OpenQueueEntry(entries[from], &why);
      if (first) break;
      found.leftOut.push_back({entries[from].path, why.empty() ? "no sound in it" : why});
    }
    // When no entry loaded, every one is left out or dropped and none is queued. firstFound_ stays
    // false, so the search goes on with the next batch.
    if (!first) from = entries.size();
    firstFound_ = first != nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.entries.insert(pending_.entries.end(), std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(from)),
                          std::make_move_iterator(entries.end()));
  pending_.leftOut.insert(pending_.leftOut.end(), std::make_move_iterator(found.leftOut.begin()),
                          std::make_move_iterator(found.leftOut.end()));
  found.leftOut.clear();
  pending_.beyondBound += found.beyondBound;
  found.beyondBound = 0;
  if (first) pending_.firstMusic = std::move(first);
  return !stop_;
}
