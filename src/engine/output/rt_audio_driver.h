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

  // Starts the stream's keeper, which chooses the host API, finds the default output and opens
  // the stream on a thread of its own (a device layer may wait without end for a stalled
  // server), and waits for its first try for at most Mv_SetOutputStartWait's time. Answers 1
  // (at once, without a second keeper, when already started): without a server or a device
  // the output is lost (Mv_OutputHealth) and opens by itself once one is there.
  int32_t Startup() override;
  // Closes the stream (RtAudio stops it first); answers 1. A later Startup opens a new one.
  int32_t Shutdown() override;
  // The device drives the periods: nothing to do.
  void Poll() override {}

  // Whether the last try found an output device.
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
// The mix-pass frame the sound server last said it played (not run on since): what is known to
// have been heard. 1 with `frame` set; 0 when the server has not said yet; -1 when the stream
// cannot tell (none open, another host API, PULSE_LATENCY_MSEC set).
int Mv_PlayedMixFrame(int64_t* frame);
// Why the open device stream plays worse than it should, for the application to show ("the
// PulseAudio stream was opened without the player's buffer shaping; ..."); "" when nothing is
// wrong or no stream is open. The engine itself never prints it.
std::string Mv_OutputNotice();

// The running stream's sound server: answering; lost (a new stream is being tried for); lost
// because it stopped answering; no output at all on the last try (no server, no card); or the
// first try after Startup has not ended yet. Running also when no stream was ever started.
enum class OutputHealth { Running, Lost, NotResponding, NoDevice, Starting };
OutputHealth Mv_OutputHealth();

// How long Startup waits for the stream's first try (3 s unless set; the server's own deadline
// is 2 s). 0: Startup answers at once and the caller watches Mv_OutputHealth, as a program that
// must answer signals meanwhile does. Any thread.
void Mv_SetOutputStartWait(int milliseconds);
