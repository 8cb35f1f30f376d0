// The engine's device output: one RtAudio stream on the default output device, 44100 Hz
// stereo float in 1024-frame periods, whose callback runs the mix pass. Construct it with
// Mv_CreateRtAudioDriver and destroy it with Mv_DeleteDriver.
//
// Threads: the application thread constructs, starts, shuts down and destroys the driver;
// RtAudio's own thread runs the callback. No RtAudio error leaves this class.
//
// It serves ALSA and JACK; a PulseAudio server has a driver of its own (pulse_driver.h), and
// RtAudio's PulseAudio API is never used. The stream cannot be rewound and cannot tell which
// frame is heard (IMvAudioDriver's defaults).
//
// A lost device (the stream reports a driver error) is a state, not an end: a thread of the
// driver's own opens a new stream on the default output once a second until that works; the
// channels go on from where they were. No device at start is the same state.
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
  // server), and waits for its first try for at most SetStartWait's time. Answers 1
  // (at once, without a second keeper, when already started): without a device the output is
  // lost (Health) and opens by itself once one is there.
  int32_t Startup() override;
  // Closes the stream (RtAudio stops it first); answers 1. A later Startup opens a new one.
  int32_t Shutdown() override;
  // The device drives the periods: nothing to do.
  void Poll() override {}
  OutputHealth Health() override;
  void SetStartWait(int milliseconds) override;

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
