// ChannelHistory: what a playback channel needs to play its last half second or so again, the
// same to the sample: its resampler's state at the start of each mixed period, and the source
// data it was given since (each fill as it came). Moving a channel back (when the output drops
// what it had queued) restores the state of the period that held the target frame and replays
// the fills from there; the source itself is never asked to seek, so modules, looping sources
// and backward reads all come back exactly, and no decoder runs twice.
//
// Threads: made by the application thread (Cue) before the registry lock is taken; every other
// call on the audio thread while the channel holds its source's gate (Forget also from Cue, under
// the registry lock). Nothing here allocates or frees after construction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/mix/resampler.h"

class ChannelHistory {
 public:
  // Process-wide: channels cued while it is on keep a history (an output that can rewind turns
  // it on; without one nothing is kept). Any thread.
  static void SetEnabled(bool on);
  static bool Enabled();

  // Room for half a second of a source of this format at up to twice its rate, and for copies
  // of the resampler's buffer of `resamplerBytes` (its pad included).
  ChannelHistory(int32_t frameBytes, int32_t sampleRate, int32_t resamplerBytes);
  ~ChannelHistory();
  ChannelHistory(const ChannelHistory&) = delete;
  ChannelHistory& operator=(const ChannelHistory&) = delete;

  // Whether a source of this format fits what it was sized for.
  bool Fits(int32_t frameBytes, int32_t sampleRate, int32_t resamplerBytes) const;
  // Nothing before now can be played again (a seek, a new source).
  void Forget();

  // The state at the start of the channel's period of `frames` frames from `mixIndex` on (a
  // count of the frames the channel was asked to mix).
  struct State {
    int64_t position = 0;  // the channel's position, bytes
    double rate = 1.0;     // the resampler's rate while the period was mixed
    int32_t playing = 0;
    bool draining = false;
  };
  void BeginPeriod(int64_t mixIndex, int32_t frames, const Resampler& resampler, const State& state);

  // The next fill, while the channel replays: copies it to target (at most `size` bytes) and
  // answers true. False when the channel is live (the source is asked).
  bool Replay(uint8_t* target, int32_t size, int32_t* delivered, int64_t* positionAfter, int32_t* statusAfter);
  // A live fill as the source delivered it.
  void Record(const uint8_t* data, int32_t delivered, int64_t positionAfter, int32_t statusAfter);
  // While replaying: the channel's position after the last replayed fill.
  bool Replaying() const { return replaying_; }
  int64_t ReplayPosition() const { return replayPosition_; }

  // Moves back to the state at frame `target` of the mix count: restores the resampler and
  // answers the state and how many frames from it must be mixed (and thrown away) to reach the
  // target. False when nothing needs restoring (the channel did not play at the target, or has
  // not changed since) or the history does not reach back that far.
  bool RestoreTo(int64_t target, Resampler& resampler, State* state, int64_t* skipFrames);

 private:
  struct Fill {
    int64_t start = 0;  // in bytes of the data ever recorded
    int32_t bytes = 0;
    int32_t statusAfter = 0;
    int64_t positionAfter = 0;
  };
  struct Period {
    int64_t mixIndex = 0;
    int32_t frames = 0;
    int64_t fill = 0;  // index of the next fill
    State state;
    Resampler::Snapshot resampler;
  };

  bool FillKept(int64_t index) const;
  void Restore(size_t slot, Resampler& resampler);

  int32_t frameBytes_;
  int32_t sampleRate_;
  int32_t resamplerBytes_;  // the resampler's buffer and its pad
  std::vector<uint8_t> data_;
  int64_t dataEnd_ = 0;  // bytes ever recorded
  std::vector<Fill> fills_;
  int64_t fillEnd_ = 0;  // fills ever recorded
  int64_t cursor_ = 0;   // the next fill; below fillEnd_ while replaying
  std::vector<Period> periods_;
  std::vector<uint8_t> buffers_;  // each period's copy of the resampler buffer
  int64_t periodEnd_ = 0;         // periods ever begun (since the last Forget)
  bool replaying_ = false;
  int64_t replayPosition_ = 0;
};
