#include "app/track_chain.h"

#include <chrono>
#include <utility>

#include "app/open_music_file.h"
#include "app/open_queue_entry.h"

TrackChain::TrackChain(Loading loading) : loading_(loading) {}

TrackChain::~TrackChain() {
  if (load_.valid()) load_.wait();
}

void TrackChain::SetTracks(std::vector<QueueEntry> entries, size_t current) {
  queue_.Replace(std::move(entries), current);
  failed_.clear();
  DropAhead();
}

void TrackChain::SetTracks(const std::vector<std::string>& paths, size_t current) {
  std::vector<QueueEntry> entries;
  entries.reserve(paths.size());
  for (const std::string& path : paths) entries.push_back(EntryOf(path));
  SetTracks(std::move(entries), current);
}

void TrackChain::Append(const std::vector<QueueEntry>& entries) {
  queue_.Append(entries);
  QueueChanged();
}

void TrackChain::DropAhead() {
  cued_.clear();
  stale_ = false;
  restart_.reset();
  // A load in progress finishes on its own thread; its result is dropped when it arrives.
  loadingId_ = 0;
}

void TrackChain::JumpTo(size_t index) {
  queue_.Choose(index);
  DropAhead();
}

void TrackChain::StepTo(size_t index) {
  queue_.SetCurrent(index);
  DropAhead();
}

std::optional<size_t> TrackChain::Wanted() {
  if (stale_ || queue_.Empty()) return std::nullopt;
  // Far enough to pass the cued entries and any that failed.
  const std::vector<size_t> upcoming = queue_.Upcoming(cued_.size() + failed_.size() + 1);
  size_t k = 0;
  for (size_t index : upcoming) {
    const PlayQueue::Id id = queue_.IdAt(index);
    if (k < cued_.size()) {
      if (id == cued_[k]) {
        ++k;
        continue;
      }
      if (failed_.count(id)) continue;
      stale_ = true;
      return std::nullopt;
    }
    if (failed_.count(id)) continue;
    return index;
  }
  return std::nullopt;
}

void TrackChain::QueueChanged() {
  // Loads of entries that went are dropped when they arrive; the cued ones are checked.
  if (loadingId_ != 0 && queue_.IndexOf(loadingId_) == PlayQueue::kNone) loadingId_ = 0;
  Wanted();
}

TrackChain::Loaded TrackChain::Load(PlayQueue::Id id, QueueEntry entry) {
  Loaded loaded;
  loaded.id = id;
  loaded.path = entry.path;
  // The one place an entry becomes music to cue.
  TMusicPtr music = OpenQueueEntry(entry, &loaded.why);
  if (music) {
    loaded.prepared = PrepareNextMusic(music);
    if (!loaded.prepared) loaded.why = "its format cannot be played";
  }
  return loaded;
}

void TrackChain::StartLoad(size_t index) {
  loadingId_ = queue_.IdAt(index);
  load_ = std::async(std::launch::async, &TrackChain::Load, loadingId_, queue_.Entry(index));
}

bool TrackChain::Cue(TMvChannel& channel, Loaded loaded) {
  if (!loaded.prepared) {
    skipped_.push_back({loaded.path, loaded.why});
    failed_.insert(loaded.id);
    return true;
  }
  // Before the cue: the mix reads the factor from the music's first block on (applying it again
  // when the cue is tried again later gives the same factor).
  if (loaded.prepared->music) gain_.Apply(*loaded.prepared->music);
  const int64_t length = loaded.prepared->music ? loaded.prepared->music->GetLength(kUnitMilliseconds) : -1;
  if (!CueNextMusic(channel, std::move(loaded.prepared))) return false;
  learned_.emplace_back(loaded.id, length);
  cued_.push_back(loaded.id);
  return true;
}

bool TrackChain::Poll(TMvChannel& channel) {
  bool advanced = false;
  while (TakeChannelJoin(channel)) {
    if (cued_.empty()) continue;
    const PlayQueue::Id joined = cued_.front();
    cued_.pop_front();
    if (stale_) {
      // The channel went on to what an edit displaced: the right entry starts anew.
      const size_t next = queue_.Next();
      DropAhead();
      restart_ = next;
      return advanced;
    }
    // Entries that failed between the current one and the joined one are passed over.
    for (size_t guard = 0; guard <= failed_.size() && !queue_.Empty(); ++guard) {
      const size_t next = queue_.Next();
      if (next == PlayQueue::kNone) break;
      queue_.SetCurrent(next);
      if (queue_.IdAt(next) == joined) break;
    }
    if (queue_.CurrentId() != joined) queue_.SetCurrent(queue_.IndexOf(joined));
    advanced = true;
  }
  // A finished background load: cued if it is still the one wanted.
  if (load_.valid() && load_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    Loaded loaded = load_.get();
    const std::optional<size_t> wanted = Wanted();
    if (loadingId_ == loaded.id && wanted && queue_.IdAt(*wanted) == loaded.id) Cue(channel, std::move(loaded));
    loadingId_ = 0;
  }
  if (loading_ == Loading::kInline) {
    while (ChannelCuedCount(channel) < kAhead) {
      const std::optional<size_t> wanted = Wanted();
      if (!wanted) break;
      if (!Cue(channel, Load(queue_.IdAt(*wanted), queue_.Entry(*wanted)))) break;
    }
  } else if (ChannelCuedCount(channel) < kAhead && !load_.valid()) {
    if (const std::optional<size_t> wanted = Wanted()) StartLoad(*wanted);
  }
  return advanced;
}

std::vector<TrackChain::Skipped> TrackChain::TakeSkipped() { return std::exchange(skipped_, {}); }

std::vector<std::pair<PlayQueue::Id, int64_t>> TrackChain::TakeLearnedLengths() { return std::exchange(learned_, {}); }

std::optional<size_t> TrackChain::TakeRestart() { return std::exchange(restart_, std::nullopt); }

std::optional<size_t> TrackChain::NextAfterEnd() const {
  if (stale_ || !cued_.empty()) {
    const size_t next = queue_.Next();
    return next == PlayQueue::kNone ? std::nullopt : std::optional<size_t>(next);
  }
  // Passing over entries known to fail.
  for (size_t index : queue_.Upcoming(failed_.size() + 1))
    if (!failed_.count(queue_.IdAt(index))) return index;
  return std::nullopt;
}
