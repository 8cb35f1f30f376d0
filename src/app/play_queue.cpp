/*
 * Keeps the entries as a list of items, each with an id from a counter that only grows, plus an
 * id-to-index map and two play orders of ids: this round and the next. Every change to the list
 * ends in Reindex, which rebuilds the map, rebuilds both orders from the list when Shuffle is off,
 * and finds the current entry's place again. Questions about what plays next walk a Cursor through
 * Step. When the current entry moves into the next round, that round becomes this one and a fresh
 * next round is drawn.
 */
#include "app/play_queue.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

PlayQueue::PlayQueue(uint32_t seed) : random_(seed) {}

size_t PlayQueue::IndexOf(Id id) const {
  const auto it = index_.find(id);
  return it == index_.end() ? kNone : it->second;
}

std::vector<QueueEntry> PlayQueue::Entries() const {
  std::vector<QueueEntry> out;
  out.reserve(entries_.size());
  for (const Item& item : entries_) out.push_back(item.entry);
  return out;
}

// Must follow every change to entries_, or IndexOf and roundPos_ go stale. With Shuffle on the
// rounds are kept; roundPos_ is kNone when current_ is not in round_.
void PlayQueue::Reindex() {
  index_.clear();
  index_.reserve(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) index_[entries_[i].id] = i;
  if (!shuffle_) {
    // In order: a round is the list itself.
    round_.clear();
    for (const Item& item : entries_) round_.push_back(item.id);
    nextRound_ = round_;
  }
  roundPos_ = PositionIn(round_, current_);
}

size_t PlayQueue::PositionIn(const std::vector<Id>& order, Id id) const {
  const auto it = std::find(order.begin(), order.end(), id);
  return it == order.end() ? kNone : static_cast<size_t>(it - order.begin());
}

// A given `first` is lifted to the front, the ids before it moving down one: [c,a,b] with first b
// becomes [b,c,a]. Otherwise an `avoidFirst` at the front trades places with a random later id,
// which needs two or more ids.
std::vector<PlayQueue::Id> PlayQueue::DrawRound(Id first, Id avoidFirst) {
  std::vector<Id> order;
  order.reserve(entries_.size());
  for (const Item& item : entries_) order.push_back(item.id);
  std::shuffle(order.begin(), order.end(), random_);
  if (first != 0) {
    const auto it = std::find(order.begin(), order.end(), first);
    if (it != order.end()) std::rotate(order.begin(), it, it + 1);
  } else if (avoidFirst != 0 && order.size() > 1 && order.front() == avoidFirst) {
    std::uniform_int_distribution<size_t> pick(1, order.size() - 1);
    std::swap(order.front(), order[pick(random_)]);
  }
  return order;
}

// The upper bound is the size itself, so the id may land at the end: from 3 in a 5-id order picks
// 3, 4 or 5.
void PlayQueue::Scatter(std::vector<Id>& order, size_t from, Id id) {
  from = std::min(from, order.size());
  std::uniform_int_distribution<size_t> pick(from, order.size());
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(pick(random_)), id);
}

void PlayQueue::NewRounds() {
  if (!shuffle_) return;
  round_ = DrawRound(current_, 0);
  nextRound_ = DrawRound(0, round_.empty() ? 0 : round_.back());
  roundPos_ = PositionIn(round_, current_);
}

void PlayQueue::Replace(std::vector<QueueEntry> entries, size_t current) {
  entries_.clear();
  for (QueueEntry& e : entries) entries_.push_back({std::move(e), nextId_++});
  // The index is clamped: 9 with three entries makes the third current.
  current_ = entries_.empty() ? 0 : entries_[std::min(current, entries_.size() - 1)].id;
  currentRemoved_ = false;
  Reindex();
  NewRounds();
}

size_t PlayQueue::Insert(size_t at, const std::vector<QueueEntry>& entries) {
  at = std::min(at, entries_.size());
  const bool wasEmpty = entries_.empty();
  std::vector<Item> items;
  for (const QueueEntry& e : entries) items.push_back({e, nextId_++});
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), items.begin(), items.end());
  currentRemoved_ = false;
  // An empty queue has no round to join: both rounds are drawn afresh around the new current
  // entry.
  if (wasEmpty && !entries_.empty()) {
    current_ = entries_.front().id;
    Reindex();
    NewRounds();
    return at;
  }
  Reindex();
  if (shuffle_) {
    // New entries join the unplayed part of this round, and the next round.
    for (const Item& item : items) {
      // Each new id goes after the current entry's place, so it is still to come this round.
      Scatter(round_, roundPos_ == kNone ? 0 : roundPos_ + 1, item.id);
      Scatter(nextRound_, 0, item.id);
    }
    roundPos_ = PositionIn(round_, current_);
  }
  return at;
}

size_t PlayQueue::Move(std::vector<size_t> rows, size_t to) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  rows.erase(std::remove_if(rows.begin(), rows.end(), [this](size_t r) { return r >= entries_.size(); }), rows.end());
  to = std::min(to, entries_.size());
  if (rows.empty()) return to;
  std::vector<Item> moved;
  std::vector<Item> kept;
  // dest counts the staying entries before `to`. Five entries, rows {1,3}, to 4: entries 0 and 2
  // stay before it, so dest is 2 and the list becomes 0,2,1,3,4.
  size_t dest = 0;
  for (size_t i = 0, r = 0; i < entries_.size(); ++i) {
    if (r < rows.size() && rows[r] == i) {
      moved.push_back(std::move(entries_[i]));
      ++r;
    } else {
      if (i < to) ++dest;
      kept.push_back(std::move(entries_[i]));
    }
  }
  kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(dest), std::make_move_iterator(moved.begin()),
              std::make_move_iterator(moved.end()));
  entries_ = std::move(kept);
  currentRemoved_ = false;
  // Ids do not change, so shuffle rounds stay valid; only the in-order rounds are rebuilt.
  Reindex();
  return dest;
}

void PlayQueue::Remove(std::vector<size_t> rows) {
  std::unordered_set<Id> gone;
  for (size_t r : rows)
    if (r < entries_.size()) gone.insert(entries_[r].id);
  if (gone.empty()) return;
  Id successor = 0;
  bool rollsOver = false;  // the successor opens the next round
  const bool currentGoes = gone.count(current_) != 0;
  if (currentGoes) {
    // The next in play order that stays; else the nearest before it in the list.
    Cursor c{0, roundPos_};
    // Walks play order from the current place; a step into the next round means that round must
    // open once the successor is current.
    for (size_t steps = 0; steps < 2 * entries_.size() + 2 && Step(c); ++steps) {
      const Id id = At(c);
      if (!gone.count(id)) {
        successor = id;
        rollsOver = c.round == 1;
        break;
      }
    }
    // Nothing follows in play order (the end without Repeat, or no place): the nearest staying
    // entry above in the list is taken.
    if (successor == 0) {
      for (size_t i = IndexOf(current_); i-- > 0;)
        if (!gone.count(entries_[i].id)) {
          successor = entries_[i].id;
          break;
        }
    }
  }
  std::erase_if(entries_, [&](const Item& item) { return gone.count(item.id) != 0; });
  // Gone ids leave both rounds before Reindex, so roundPos_ is found in what remains.
  std::erase_if(round_, [&](Id id) { return gone.count(id) != 0; });
  std::erase_if(nextRound_, [&](Id id) { return gone.count(id) != 0; });
  if (currentGoes) current_ = successor;
  Reindex();
  if (rollsOver && shuffle_) {
    round_ = nextRound_;
    nextRound_ = DrawRound(0, round_.empty() ? 0 : round_.back());
    roundPos_ = PositionIn(round_, current_);
  }
  if (entries_.empty()) {
    current_ = 0;
    round_.clear();
    nextRound_.clear();
    roundPos_ = kNone;
  }
  currentRemoved_ = currentGoes;
}

void PlayQueue::Choose(size_t index) {
  if (index >= entries_.size()) return;
  const Id id = entries_[index].id;
  currentRemoved_ = false;
  if (shuffle_ && id != current_) {
    // Round [a,b,c,d] with a current and d chosen becomes [a,d,b,c], d current at 1: b and c keep
    // their turn.
    round_.erase(round_.begin() + static_cast<std::ptrdiff_t>(PositionIn(round_, id)));
    const size_t here = PositionIn(round_, current_);
    const size_t at = here == kNone ? 0 : here + 1;
    round_.insert(round_.begin() + static_cast<std::ptrdiff_t>(at), id);
    current_ = id;
    roundPos_ = at;
    return;
  }
  current_ = id;
  roundPos_ = PositionIn(round_, current_);
}

void PlayQueue::SetCurrent(size_t index) {
  if (index >= entries_.size()) return;
  const Id id = entries_[index].id;
  currentRemoved_ = false;
  Cursor next{0, roundPos_};
  // Reaching the first of the next round makes it this round; without Shuffle both rounds are the
  // same list, so only the place changes.
  if (Step(next) && next.round == 1 && At(next) == id) {
    if (shuffle_) {
      round_ = nextRound_;
      nextRound_ = DrawRound(0, round_.empty() ? 0 : round_.back());
    }
    current_ = id;
    roundPos_ = next.pos;
    return;
  }
  current_ = id;
  roundPos_ = PositionIn(round_, current_);
}

void PlayQueue::SetRepeat(bool on) { repeat_ = on; }

void PlayQueue::SetShuffle(bool on) {
  if (on == shuffle_) return;
  shuffle_ = on;
  if (on) {
    NewRounds();
  } else {
    Reindex();
  }
}

bool PlayQueue::Step(Cursor& c) const {
  const std::vector<Id>& order = c.round == 0 ? round_ : nextRound_;
  // The end of this round leads on only with Repeat, and the end of the next one ends the walk, so
  // Upcoming yields at most the rest of this round and one more.
  if (c.pos == kNone) return false;
  if (c.pos + 1 < order.size()) {
    ++c.pos;
    return true;
  }
  if (c.round == 0 && repeat_ && !nextRound_.empty()) {
    c = {1, 0};
    return true;
  }
  return false;
}

PlayQueue::Id PlayQueue::At(const Cursor& c) const { return (c.round == 0 ? round_ : nextRound_)[c.pos]; }

size_t PlayQueue::NextOf(size_t index) const {
  if (index >= entries_.size()) return kNone;
  const Id id = entries_[index].id;
  Cursor c{0, id == current_ ? roundPos_ : PositionIn(round_, id)};
  return Step(c) ? IndexOf(At(c)) : kNone;
}

size_t PlayQueue::PreviousOf(size_t index) const {
  if (index >= entries_.size()) return kNone;
  const Id id = entries_[index].id;
  const size_t pos = id == current_ ? roundPos_ : PositionIn(round_, id);
  if (pos == kNone) return kNone;
  if (pos > 0) return IndexOf(round_[pos - 1]);
  // Before a round's first entry, Repeat wraps to this round's last entry, not to the round played
  // before.
  return repeat_ && !round_.empty() ? IndexOf(round_.back()) : kNone;
}

std::vector<size_t> PlayQueue::Upcoming(size_t n) const {
  std::vector<size_t> out;
  if (entries_.empty()) return out;
  Cursor c{0, roundPos_};
  while (out.size() < n && Step(c)) out.push_back(IndexOf(At(c)));
  return out;
}

std::vector<size_t> PlayQueue::RoundOrder() const {
  std::vector<size_t> out;
  for (Id id : round_) out.push_back(IndexOf(id));
  return out;
}
