// The engine's device output: one RtAudio stream on the default output device, 44100 Hz
// stereo float in 1024-frame periods, whose callback runs the mix pass. Construct it with
// Mv_CreateRtAudioDriver and destroy it with Mv_DeleteDriver.
//
// Threads: the application thread constructs, starts, shuts down and destroys the driver;
// RtAudio's own thread runs the callback. No RtAudio error leaves this class.
//
// A lost sound server (the stream fails, or the server makes no room for 2 s) is a state, not an
// end: the stream stops calling the mix pass, its thread sleeps, and a thread of the driver's
// own opens a new stream on the default output once a second until that works; the channels go
// on from where they were. Every wait on the server has a deadline, and Shutdown ends them at
// once, so closing never hangs on a stalled server.
//
// Process exit: every open stream is closed by an exit handler that runs before the channel
// registry and its lock are destroyed, so returning from main or calling exit() while the
// stream runs is safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/output/mv_audio_driver.h"

class RtAudioDriver final : public IMvAudioDriver {
 public:
  RtAudioDriver();
  ~RtAudioDriver() override;

  // Opens and starts the stream; 1 on success (at once, without a second stream, when it
  // already runs), 0 without a device or when the device layer refuses.
  int32_t Startup() override;
  // Closes the stream (RtAudio stops it first); answers 1. A later Startup opens a new one.
  int32_t Shutdown() override;
  // The device drives the periods: nothing to do.
  void Poll() override {}

  // What the constructor found: whether a default output device exists.
  bool HasDevice() const;
  // Whether a stream is open now.
  bool StreamOpen() const;
  // Frames per period RtAudio settled on (1024 asked; 0 without a device).
  unsigned BufferFrames() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Never null; a driver without a device answers 0 from Startup. Destroy it with
// Mv_DeleteDriver, which shuts the stream down first if that has not happened.
IMvAudioDriver* Mv_CreateRtAudioDriver();

// The running device stream, for the front end. Any thread.
//
// Mv_RewindOutput: drop what the stream has queued but not played yet, so that a change made
// now is heard within a few tens of milliseconds instead of after the whole queue; the channels
// are moved back by what was dropped (Mv_MoveChannelsBack) and mixed again from there. False
// when the stream cannot do that (none open, another host API, PULSE_LATENCY_MSEC set): the
// change is then heard once the queue has played. A `jump` (a seek) need not continue where
// the sound was: it is written over what the sink already took, and heard sooner.
bool Mv_RewindOutput(bool jump = false);
// The mix-pass frame (Mv_MixedFrames) being played now; false when the stream cannot tell.
bool Mv_HeardMixFrame(int64_t* frame);
// Why the open device stream plays worse than it should, for the application to show ("the
// PulseAudio stream was opened without the player's buffer shaping; ..."); "" when nothing is
// wrong or no stream is open. The engine itself never prints it.
std::string Mv_OutputNotice();

// The running stream's sound server: answering; lost (a new stream is being tried for); or lost
// because it stopped answering. Running also when no stream was ever started.
enum class OutputHealth { Running, Lost, NotResponding };
OutputHealth Mv_OutputHealth();
