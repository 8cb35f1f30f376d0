// IMvChannel: a playback channel. It plays one music source into the engine's output through its
// Resampler and holds the playback state the application sees (playing, position in bytes of
// source data, loop flag and region, volume, rate).
//
// Threads: the application thread calls the setters, getters, Seek and the rate adjuster; the
// audio thread calls Mix (through the mix pass, holding the registry lock) and ReclaimIfReleased.
// Every field the application thread writes without a lock is atomic and picked up by Mix at
// its next block. The resampler's running state and the end-of-source state are the audio
// thread's: the application changes them only through `requests`, which Mix applies before its
// fill (or under the registry lock, as Cue does). Whoever runs the source's decoder holds the
// source's gate; Mix only tries it and leaves the block out while another thread holds it, so
// the audio thread never waits for a seek's file reads (lock order: channel_registry.h).
//
// While ChannelHistory is enabled (an output that drops what it queued), a channel keeps what
// it needs to be moved back by what the output dropped: the mix pass asks for that with
// MoveBack, and Mix carries it out before its next block, holding the gate like a fill.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/decoders/mv_atomic_ref.h"
#include "engine/decoders/mv_music.h"
#include "engine/decoders/mv_ref.h"
#include "engine/decoders/pcm_format.h"
#include "engine/core/mv_mutex.h"
#include "engine/mix/channel_history.h"
#include "engine/mix/channel_requests.h"
#include "engine/mix/next_track.h"
#include "engine/mix/part_converters.h"
#include "engine/mix/resampler.h"

class IMvSound;

class IMvChannel {
 public:
  // No source, not playing, volume and rate 1; the resampler set up for 44100 Hz stereo float.
  IMvChannel();
  // Gives back the reference on the source. Virtual so that a streaming channel can stop its
  // worker first.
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
  // The source's Seek on the calling thread, holding the source's gate (waits for a fill in
  // progress; the mix pass leaves this channel out meanwhile); then the channel plays on from
  // the new position.
  virtual void Seek(int64_t target, int32_t mode);
  virtual int32_t GetLoopMode();
  virtual void SetLoopMode(int32_t flag);
  virtual void SetLoopPoints(int64_t startFrame, int64_t frameCount);
  virtual void GetLevels(double* left, double* right);
  virtual int32_t IsSeekable();
  // Adds `frames` stereo float frames into out (already zeroed by the mix pass); answers 0.
  virtual int32_t Mix(float* out, int32_t frames);
  virtual int32_t ThreadProc();  // empty here; a streaming channel's worker loop

  // The output dropped the last `frames` frames the channel mixed before they were heard: its
  // next Mix first moves it back to where it was at the first of them (position, resampler,
  // playing out included; controls changed since stay as they are now) and mixes on from there.
  // Needs the channel's history (kept while ChannelHistory is enabled); without it, beyond it,
  // or after a seek or a new cue made since, the channel stays where it is. Amounts asked for
  // before that Mix add up. Audio thread, by the mix pass, holding the registry lock.
  void MoveBack(int64_t frames);

  // The cued source's PCM format (frame size, unit conversions); a 0 frame size without one.
  PcmFormat Pcm() const { return PcmFormat(channels.load(), bits.load(), sampleRate.load()); }

  // Makes `next` the source and answers the reference on the previous one. Under the registry
  // lock (Cue, Mv_AddEffect), or before the channel is shared with another thread.
  MvRef<IMvMusic> SwapSource(MvRef<IMvMusic> next);

  // Gapless joins. CueNext: when this source ends by itself (loop off), `next` plays from the
  // output frame after its last one, in the same block, through the resampler state prepared
  // for it (NextTrack::Prepare); the channel then stands for the next source (position, length,
  // format). One at a time: false (and nothing cued) while an earlier one is still in flight,
  // Several may be cued ahead, each following the one before (short tracks join on within one
  // block); false (and nothing cued) while NextTrackRing::kCapacity are in flight, that is cued
  // and not yet handed back by TakeJoined. TakeJoined: the bundle of the oldest join not yet
  // taken, which now holds what the previous source left (free it off the audio thread); else
  // null. Application thread.
  bool CueNext(std::unique_ptr<NextTrack> next);
  std::unique_ptr<NextTrack> TakeJoined();
  int32_t NextsInFlight() const { return inFlight_.load(); }
  // Joins made so far (audio thread writes, any thread reads).
  std::atomic<int32_t> joins{0};
  // Output frames of the last block mixed that hold the source's sound: the whole block, or as
  // far as the source went in the block in which the channel ended by itself (an offline render
  // writes no more). Audio thread writes, any thread reads.
  std::atomic<int32_t> framesInLastBlock{0};

  // Fields. `source` is read by any thread and changes only through SwapSource.
  MvAtomicRef<IMvMusic> source;  // the channel's reference on its source
  ChannelRequests requests;      // application -> audio thread, applied before each fill
  Resampler resampler;
  std::atomic<int32_t> sampleRate{0};
  std::atomic<int32_t> channels{0};
  std::atomic<int32_t> bits{0};
  std::atomic<int64_t> length{0};    // bytes
  std::atomic<int64_t> position{0};  // bytes of source data; written back by Mix after each block
  // The source's part (format_parts.h) that the format fields, length and position describe; 0
  // for a source of one format. Frames and milliseconds count over all the parts.
  std::atomic<int32_t> part{0};
  std::atomic<int32_t> loop{0};
  // The loop region, in bytes; handed with the rate step to an in-memory sound before every
  // fill (the one kind of source that plays a region; a decoder loops over all of its data).
  std::atomic<int64_t> loopStart{0};
  std::atomic<int64_t> loopLength{0};
  std::atomic<int32_t> playing{0};
  std::atomic<int32_t> releaseRequested{0};
  std::atomic<float> volume{1.0f};
  std::atomic<float> rate{1.0f};
  // The reclaim queue's link, once the mix pass has reaped the channel (reclaim_queue.h).
  IMvChannel* reclaimNext = nullptr;

 private:
  friend IMvChannel* Cue(IMvMusic* source, IMvChannel* channel);
  // Applies the queued requests; by the consumer of `requests` only.
  void ApplyRequests();
  // Carries out a move back asked for by MoveBack; `now` is the mix count at this block
  // (audio thread, holding the gate).
  void ApplyMoveBack(IMvMusic*& src, int64_t now);
  // At the end of data: takes the cued next source for the join, and lets the last frames
  // interpolate towards its first one (audio thread).
  void ClaimNext();
  // Switches to the claimed next source once the previous one is played out; false when its
  // gate is held elsewhere (tried again next block). `held` is the source whose gate the caller
  // holds; it becomes the next one (audio thread).
  bool Join(IMvMusic*& held);
  // A source of several formats: at the end of a part, once it is played out, moves the source
  // on to the next one and plays on in the same block at the new part's own rate, its
  // resampler started afresh at phase 0 (as a join starts the next track); false when the
  // source cannot go on (audio thread, holding the gate).
  bool EnterNextPart(IMvMusic* src);
  // After a seek took the source into another part: the resampler starts afresh in that part's
  // format (audio thread, holding the gate).
  void FollowPart(IMvMusic* src);
  // Mixes `frames` frames as a channel that plays (`isPlaying` 1) or not (audio thread, holding
  // the gate).
  void Render(IMvMusic*& src, IMvSound* sound, float* out, int32_t frames, int32_t isPlaying);
  // The next fill of the resampler: replayed from the history, or from the source (recorded).
  FillResult Fill(IMvMusic* src, uint8_t* target, int32_t size);

  // The source has ended and the resampler is playing out what it delivered (audio thread).
  bool draining_ = false;
  // A source of several formats. The part that follows the one being played out (-1: none);
  // the part whose format the resampler has; the converters for every part's rate, the one of
  // the part being played lent to the resampler; the resampler state the next part starts
  // from (swapped with the channel's at each part). Set by Cue under the registry lock or by a
  // join; otherwise the audio thread's.
  int32_t partAfter_ = -1;
  int32_t resamplerPart_ = 0;
  PartConverters partConverters_;
  Resampler partResampler_;
  // The source when it is an in-memory sound, the one kind that takes the loop region and the
  // rate step; set with `source` by SwapSource.
  std::atomic<IMvSound*> sound_{nullptr};
  // Frames the channel was asked to mix so far; the earliest of them a move back may reach (none
  // before the last move back can be reached again); the frame to move back to, -1: none asked.
  // Audio thread.
  int64_t mixed_ = 0;
  int64_t movedBackAt_ = 0;
  int64_t moveBackTo_ = -1;
  // 1 once the channel stopped at the end of its source; the application's Stop and SetPaused
  // clear it.
  std::atomic<int32_t> endedItself_{0};
  // Set by Cue under the registry lock (made and freed outside it); otherwise the audio thread's.
  std::unique_ptr<ChannelHistory> history_;
  // The gapless hand-over: the application pushes to pending_, the audio thread claims the
  // oldest at the end of data (joining_, its own; kept when a seek undoes the end) and hands it
  // back through joined_ after the join. Each bundle has one owner at a time.
  NextTrackRing pending_;
  NextTrack* joining_ = nullptr;
  NextTrackRing joined_;
  std::atomic<int32_t> inFlight_{0};  // cued and not yet taken back; application thread
};

// Binds `source` to `channel` (or to a new channel, which is registered) at position 0, paused,
// with the loop region covering the whole source; sets the source's status to 1; answers the
// channel, or null when source is null. Holds the registry lock while it changes the channel.
IMvChannel* Cue(IMvMusic* source, IMvChannel* channel);

// When a release was requested and the channel does not play: hands it to the reclaim queue,
// which destroys it on another thread, and answers true. Audio thread (the mix pass's reaping).
bool ReclaimIfReleased(IMvChannel* channel);
// The owner lets go: from now on the registry frees the channel once it stops playing.
void Mv_ReleaseChannel(IMvChannel* channel);
// A request applied at the channel's next block: an amount of the opposite sign replaces the
// adjuster, any other is added to it. The resampler decays it by 0.9 every 513 output frames.
// Non-finite amounts are ignored.
void Mv_SetChannelRateAdjuster(IMvChannel* channel, double amount);
