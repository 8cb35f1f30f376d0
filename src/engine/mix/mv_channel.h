// IMvChannel: a playback channel. It plays one music source into the engine's output through its
// Resampler and holds the playback state the application sees (playing, position in bytes of
// source data, loop flag and region, volume, rate).
//
// Threads: the application thread calls the setters, getters, Seek and the rate adjuster; the
// audio thread calls Mix (through the mix pass, holding the registry lock) and FreeIfReleased.
// Every field the application thread writes without a lock is atomic and picked up by Mix at
// its next block. Mix, Seek and the rate adjuster hold `mutex` (lock order: channel_registry.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/decoders/mv_music.h"
#include "engine/core/mv_mutex.h"
#include "engine/mix/channel_history.h"
#include "engine/mix/resampler.h"

class IMvChannel {
 public:
  // No source, not playing, volume and rate 1; the resampler set up for 44100 Hz stereo float.
  IMvChannel();
  // Releases the source's reference. Virtual so that a streaming channel can stop its worker.
  virtual ~IMvChannel();
  IMvChannel(const IMvChannel&) = delete;
  IMvChannel& operator=(const IMvChannel&) = delete;

  virtual void Stop();                       // playing 0, source status 0; position kept
  virtual void SetPaused(int32_t paused);    // 1 pauses, any other value plays
  virtual void SetVolume(float value);       // below 0 (or NaN) becomes 0; no upper limit
  virtual void SetPan(float pan);            // clamped to -1..1 (NaN is 0)
  virtual void SetDepth(float depth);        // no effect
  virtual void SetRate(float value);         // any value, negative reads backwards
  virtual int32_t Playing();
  virtual int64_t GetPosition(int32_t unit);  // units of MvUnit; others go to the source
  virtual int64_t GetLength(int32_t unit);
  virtual void Seek(int64_t target, int32_t mode);  // the source's Seek, under the mutex
  virtual int32_t GetLoopMode();
  virtual void SetLoopMode(int32_t flag);
  virtual void SetLoopPoints(int64_t startFrame, int64_t frameCount);
  virtual void GetLevels(double* left, double* right);
  virtual int32_t IsSeekable();
  // Adds `frames` stereo float frames into out (already zeroed by the mix pass); answers 0.
  virtual int32_t Mix(float* out, int32_t frames);
  virtual int32_t ThreadProc();  // empty here; a streaming channel's worker loop

  // Moves the channel back by the last `frames` frames it mixed (the output dropped them before
  // they were heard), to where it was at the first of them: position, resampler, playing out
  // included. Controls changed since stay as they are now. Needs the channel's history (kept
  // while ChannelHistory is enabled); without it, or beyond it, the channel stays where it is.
  // `scratch` holds `scratchFrames` stereo frames to mix what leads up to that point into.
  // Called on the audio thread, by the mix pass, holding the registry lock.
  void MoveBack(int64_t frames, float* scratch, int32_t scratchFrames);

  // (bits / 8) * channels of the cued source, truncating; 0 without one.
  int32_t FrameBytes() const;

  // Fields. `source` changes only under the registry lock (Cue, Mv_AddEffect).
  std::atomic<IMvMusic*> source{nullptr};  // one reference held
  MvMutex mutex;
  Resampler resampler;
  std::atomic<int32_t> sampleRate{0};
  std::atomic<int32_t> channels{0};
  std::atomic<int32_t> bits{0};
  std::atomic<int64_t> length{0};    // bytes
  std::atomic<int64_t> position{0};  // bytes of source data; written back by Mix after each block
  std::atomic<int32_t> loop{0};
  std::atomic<int64_t> loopStart{0};   // bytes
  std::atomic<int64_t> loopLength{0};  // bytes
  std::atomic<int32_t> playing{0};
  std::atomic<int32_t> releaseRequested{0};
  std::atomic<float> volume{1.0f};
  std::atomic<float> rate{1.0f};

 private:
  friend IMvChannel* Cue(IMvMusic* source, IMvChannel* channel);
  // Mixes `frames` frames as a channel that plays (`isPlaying` 1) or not; under the mutex.
  void Render(IMvMusic* src, float* out, int32_t frames, int32_t isPlaying);
  // The next fill of the resampler: replayed from the history, or from the source (recorded).
  int32_t Fill(IMvMusic* src, uint8_t* target, int32_t size, int32_t* statusAfter);

  // The source has ended and the resampler is playing out what it delivered; guarded by mutex.
  bool draining_ = false;
  // Frames the channel was asked to mix so far, and that count when it was last moved back
  // (nothing before it can be reached again). Audio thread, under the registry lock.
  int64_t mixed_ = 0;
  int64_t movedBackAt_ = 0;
  // 1 once the channel stopped at the end of its source; the application's Stop and SetPaused
  // clear it.
  std::atomic<int32_t> endedItself_{0};
  // Guarded by mutex; set by Cue.
  std::unique_ptr<ChannelHistory> history_;
};

// Binds `source` to `channel` (or to a new channel, which is registered) at position 0, paused,
// with the loop region covering the whole source; sets the source's status to 1; answers the
// channel, or null when source is null. Holds the registry lock while it changes the channel.
IMvChannel* Cue(IMvMusic* source, IMvChannel* channel);

// When a release was requested and the channel does not play: deletes it and answers true.
bool FreeIfReleased(IMvChannel* channel);
// The owner lets go: from now on the registry frees the channel once it stops playing.
void Mv_ReleaseChannel(IMvChannel* channel);
// Under the channel's mutex: an amount of the opposite sign replaces the adjuster, any other is
// added to it. The resampler decays it by 0.9 every 513 output frames. Non-finite amounts are ignored.
void Mv_SetChannelRateAdjuster(IMvChannel* channel, double amount);
