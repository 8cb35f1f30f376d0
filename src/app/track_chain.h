// TrackChain: files played one after another on one channel, gapless. It knows which file of
// the list plays, keeps the next one loaded and cued on the channel ahead of its turn, and
// moves on when the channel has gone on to it. Files that cannot be opened when their turn
// comes are skipped (and reported). The window, --play and --render share it.
//
// Threads: every call on the application thread. The next file is loaded and prepared on a
// thread of its own (Loading::kBackground), or at once inside Poll (kInline: --render, where
// nothing runs against a clock).
#pragma once

#include <cstddef>
#include <deque>
#include <future>
#include <optional>
#include <string>
#include <vector>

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

  // The list, and the file whose channel plays now (its channel is the caller's to make).
  void SetTracks(std::vector<std::string> paths, size_t current);
  void Append(const std::vector<std::string>& paths);
  // Another file of the list plays now, on a new channel: what was loaded or cued for the
  // previous one is dropped.
  void JumpTo(size_t index);

  const std::vector<std::string>& Tracks() const { return paths_; }
  size_t Current() const { return current_; }
  size_t Count() const { return paths_.size(); }

  // Files kept cued ahead on the channel: two, so that a track shorter than the time between
  // two polls still joins on to the one after it.
  static constexpr int kAhead = 2;

  // ReplayGain for the files it cues from now on (off by default); ApplyGain sets the factor of
  // a file the caller starts itself, in playing order with the ones cued.
  void SetReplayGain(ReplayGainMode mode) { gain_ = ReplayGainChooser(mode); }
  void ApplyGain(TMusic& music) { gain_.Apply(music); }
  ReplayGainMode replayGain() const { return gain_.mode(); }

  // Call after each block (--render) or timer tick: takes the joins the channel made (Current()
  // moves on; answers true), and keeps the next files loading and cued.
  bool Poll(TMvChannel& channel);
  // Files skipped since the last call (could not be opened when their turn came).
  std::vector<Skipped> TakeSkipped();
  // After the channel ended with nothing cued (the next file was not ready in time): the next
  // file to start on a new channel, if any (opening it, and skipping it when it cannot be
  // opened, is the caller's).
  std::optional<size_t> NextAfterEnd() const;

 private:
  struct Loaded {
    size_t index = 0;
    PreparedMusicPtr prepared;
    std::string why;
  };
  static Loaded Load(size_t index, std::string path);
  void StartLoad(size_t index);
  // False when the channel took nothing (it cannot have a next cued).
  bool Cue(TMvChannel& channel, Loaded loaded);

  Loading loading_;
  std::vector<std::string> paths_;
  size_t current_ = 0;
  size_t nextToLoad_ = 1;             // the next index to load ahead
  std::deque<size_t> cued_;           // the indices cued on the channel, in order
  std::future<Loaded> load_;          // the load in progress (kBackground)
  std::optional<size_t> loadingIndex_;
  std::vector<Skipped> skipped_;
  ReplayGainChooser gain_;
};
