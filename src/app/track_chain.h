// TrackChain: the play queue (PlayQueue) played one entry after another on one channel,
// gapless. It knows which entry plays, keeps the next ones in play order loaded and cued on the
// channel ahead of their turn, and moves the queue on when the channel has gone on to them.
// Entries that cannot be opened when their turn comes are skipped (and reported). The window,
// --play and --render share it.
//
// Edits of the queue while entries are cued: a cued music cannot be taken back from the
// channel, so when an edit makes what is cued no longer what plays next, the chain cues no
// more and, at the join, asks for the right entry to be started on a channel of its own
// (TakeRestart).
//
// Threads: every call on the application thread. The next entry is loaded and prepared on a
// thread of its own (Loading::kBackground), or at once inside Poll (kInline: --render, where
// nothing runs against a clock).
#pragma once

#include <cstddef>
#include <deque>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/play_queue.h"
#include "app/queue_entry.h"
#include "engine/frontend/gapless_cue.h"
#include "engine/frontend/replay_gain.h"
#include "engine/frontend/t_mv_channel.h"

class TrackChain {
 public:
  enum class Loading { kBackground, kInline };
  struct Skipped {
    std::string path;
    std::string why;
  };

  explicit TrackChain(Loading loading);
  ~TrackChain();  // waits for a load in progress (it reads one file's start)
  TrackChain(const TrackChain&) = delete;
  TrackChain& operator=(const TrackChain&) = delete;

  // The queue, and the entry whose channel plays now (its channel is the caller's to make).
  void SetTracks(std::vector<QueueEntry> entries, size_t current);
  void SetTracks(const std::vector<std::string>& paths, size_t current);
  void Append(const std::vector<QueueEntry>& entries);
  // Another entry of the queue plays now, on a new channel, as the user chose it (see
  // PlayQueue::Choose); what was loaded or cued for the previous one is dropped.
  void JumpTo(size_t index);
  // The same for playback going on or back by itself (PlayQueue::SetCurrent).
  void StepTo(size_t index);

  // The queue. After editing it through Edit(), call QueueChanged().
  const PlayQueue& Queue() const { return queue_; }
  PlayQueue& Edit() { return queue_; }
  void QueueChanged();

  const QueueEntry& CurrentEntry() const { return queue_.Entry(queue_.Current()); }
  size_t Current() const { return queue_.Current(); }
  size_t Count() const { return queue_.Count(); }

  // Entries kept cued ahead on the channel: two, so that a track shorter than the time between
  // two polls still joins on to the one after it.
  static constexpr int kAhead = 2;

  // ReplayGain for the files it cues from now on (off by default); ApplyGain sets the factor of
  // a file the caller starts itself, in playing order with the ones cued.
  void SetReplayGain(ReplayGainMode mode) { gain_ = ReplayGainChooser(mode); }
  void ApplyGain(TMusic& music) { gain_.Apply(music); }
  ReplayGainMode replayGain() const { return gain_.mode(); }

  // Call after each block (--render) or timer tick: takes the joins the channel made (Current()
  // moves on; answers true), and keeps the next entries loading and cued.
  bool Poll(TMvChannel& channel);
  // Whether an entry is being loaded ahead (kBackground): after Poll, false means nothing more
  // is wanted until the channel moves on.
  bool LoadPending() const { return load_.valid(); }
  // Entries skipped since the last call (could not be opened when their turn came).
  std::vector<Skipped> TakeSkipped();
  // Lengths (milliseconds) of the entries loaded since the last call, as their music says.
  std::vector<std::pair<PlayQueue::Id, int64_t>> TakeLearnedLengths();
  // After a join onto a music that an edit of the queue had made wrong: the entry that must
  // play now on a new channel (PlayQueue::kNone: none, the queue has ended), once.
  std::optional<size_t> TakeRestart();
  // After the channel ended with nothing cued (the next entry was not ready in time): the next
  // entry to start on a new channel, if any (opening it, and skipping it when it cannot be
  // opened, is the caller's).
  std::optional<size_t> NextAfterEnd() const;

 private:
  struct Loaded {
    PlayQueue::Id id = 0;
    std::string path;
    PreparedMusicPtr prepared;
    std::string why;
  };
  static Loaded Load(PlayQueue::Id id, QueueEntry entry);
  // The entry to load and cue next (skipping those that failed); nullopt when there is none or
  // what is cued is no longer what plays next (then stale_ is set).
  std::optional<size_t> Wanted();
  void StartLoad(size_t index);
  // False when the channel took nothing (it cannot have a next cued).
  bool Cue(TMvChannel& channel, Loaded loaded);
  void DropAhead();

  Loading loading_;
  PlayQueue queue_;
  std::deque<PlayQueue::Id> cued_;       // the entries cued on the channel, in order
  std::set<PlayQueue::Id> failed_;       // could not be opened: passed over
  bool stale_ = false;                   // what is cued no longer plays next
  std::optional<size_t> restart_;
  std::future<Loaded> load_;             // the load in progress (kBackground)
  PlayQueue::Id loadingId_ = 0;          // what it loads, while still wanted
  std::vector<Skipped> skipped_;
  std::vector<std::pair<PlayQueue::Id, int64_t>> learned_;
  ReplayGainChooser gain_;
};
