// The play queue's model: its entries in list order, which one is current, and what plays
// next or before it, with Repeat queue and Shuffle. No window and no sound: the track chain
// plays from it, the queue window shows and edits it, the bus lists it.
//
// Every entry carries an id of its own (never reused within one queue object), so that a
// view or the bus can name an entry across inserts, moves and removals.
//
// Shuffle plays rounds: each entry once per round, in an order drawn when the round starts;
// the entry current when Shuffle is switched on stays current and opens the round. Entries
// added during a round join its unplayed part. With Repeat queue, a new round follows the
// last (drawn so that it does not open with the entry that closed the previous one, when
// there are two or more); without it, the queue ends after the round.
//
// One thread (the application's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/queue_entry.h"

// A plain file's entry: the whole file, nothing said of it beforehand.
inline QueueEntry EntryOf(const std::string& path) {
  QueueEntry e;
  e.path = path;
  return e;
}

class PlayQueue {
 public:
  using Id = uint64_t;
  static constexpr size_t kNone = static_cast<size_t>(-1);

  explicit PlayQueue(uint32_t seed = std::random_device{}());

  size_t Count() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  const QueueEntry& Entry(size_t index) const { return entries_[index].entry; }
  Id IdAt(size_t index) const { return entries_[index].id; }
  // The entry's index, or kNone when no entry has that id (any more).
  size_t IndexOf(Id id) const;
  std::vector<QueueEntry> Entries() const;

  // The current entry's index; kNone when the queue is empty.
  size_t Current() const { return IndexOf(current_); }
  Id CurrentId() const { return current_; }

  // The queue becomes `entries`, `current` current (clamped); a new shuffle round starts.
  void Replace(std::vector<QueueEntry> entries, size_t current = 0);
  // Inserts before index `at` (clamped to Count(): at the end); answers the first new index.
  // An empty queue gets its first entry as current.
  size_t Insert(size_t at, const std::vector<QueueEntry>& entries);
  size_t Append(const std::vector<QueueEntry>& entries) { return Insert(Count(), entries); }
  // Moves the entries at `rows` (any order, duplicates and bad rows ignored) so that they stand,
  // in their old relative order, before the entry that was at `to` (Count(): at the end).
  // Answers the new index of the first moved entry.
  size_t Move(std::vector<size_t> rows, size_t to);
  // Removes the entries at `rows`. When the current one goes, the entry that would have played
  // after it becomes current (none: the one before it in list order) and CurrentRemoved()
  // answers true until the next change.
  void Remove(std::vector<size_t> rows);
  bool CurrentRemoved() const { return currentRemoved_; }

  // The user chose `index` to play now. Shuffle: it is taken out of its place in the round and
  // played next in it, so that the entries not yet played this round keep their turn.
  void Choose(size_t index);
  // Playback went on to `index` by itself (the next in order) or back (Previous): the round
  // follows (into the next round, when `index` opened it).
  void SetCurrent(size_t index);

  bool Repeat() const { return repeat_; }
  void SetRepeat(bool on);
  bool Shuffle() const { return shuffle_; }
  void SetShuffle(bool on);

  // What plays after / before the entry at `index` in play order; kNone at the end (start) of
  // the queue without Repeat queue. After the last of a shuffle round comes the first of the
  // next round.
  size_t NextOf(size_t index) const;
  size_t PreviousOf(size_t index) const;
  size_t Next() const { return Empty() ? kNone : NextOf(Current()); }
  size_t Previous() const { return Empty() ? kNone : PreviousOf(Current()); }
  // Up to n entries that play after the current one, in order (an entry may repeat with
  // Repeat queue and a queue shorter than n).
  std::vector<size_t> Upcoming(size_t n) const;
  // The play order of the whole current round (indices), from its first entry.
  std::vector<size_t> RoundOrder() const;

 private:
  struct Item {
    QueueEntry entry;
    Id id;
  };
  // A place in play order: this round (0) or the next (1), and the position in it.
  struct Cursor {
    int round = 0;
    size_t pos = kNone;
  };
  bool Step(Cursor& c) const;  // false at the end of the queue
  Id At(const Cursor& c) const;
  void Reindex();
  void NewRounds();  // shuffle: a round opened by the current entry, and the one after it
  std::vector<Id> DrawRound(Id first, Id avoidFirst);
  size_t PositionIn(const std::vector<Id>& order, Id id) const;
  // Inserts id at a random place of order at or after `from`.
  void Scatter(std::vector<Id>& order, size_t from, Id id);

  std::vector<Item> entries_;
  std::unordered_map<Id, size_t> index_;
  Id nextId_ = 1;
  Id current_ = 0;
  bool currentRemoved_ = false;
  bool repeat_ = false;
  bool shuffle_ = false;
  // The ids of this round and of the next, in play order (without Shuffle: the list, twice).
  std::vector<Id> round_;
  std::vector<Id> nextRound_;
  size_t roundPos_ = kNone;  // the current entry's place in round_
  std::mt19937 random_;
};
