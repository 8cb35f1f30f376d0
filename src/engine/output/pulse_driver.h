// The engine's PulseAudio output, registered as "MV PulseAudio": one libpulse playback stream
// (pulse_stream.h) on the server's default sink, 44100 Hz stereo float, fed by a writing thread
// of the driver's own that runs the mix pass a 1024-frame period at a time. Construct it with
// Mv_CreatePulseDriver and destroy it with Mv_DeleteDriver.
//
// Threads: the application thread constructs, starts, shuts down and destroys the driver; the
// writing thread mixes, writes, and opens the stream again when the server was lost; the
// queries of IMvAudioDriver answer on any thread.
//
// A lost sound server (the stream fails, or the server makes no room for 2 s) is a state, not
// an end: nothing is mixed, and the writing thread tries for a new stream once a second (at once
// after a stalled server's deadline) until that works; the channels go on from where they were.
// No server at start is the same state. Every wait on the server has a deadline and Shutdown
// ends them at once, so closing never hangs on a stalled server. Every running stream is
// stopped by an exit handler that runs before the channel registry is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/output/mv_audio_driver.h"

class PulseDriver final : public IMvAudioDriver {
 public:
  PulseDriver();
  ~PulseDriver() override;

  // Starts the writing thread, which connects on its own, and waits for its first try for at
  // most SetStartWait's time. Answers 1 (at once when already started): without a server the
  // output is lost (Health) and opens by itself once there is one.
  int32_t Startup() override;
  // Stops the writing thread (leaving it behind after 300 ms if the server holds it) and closes
  // the stream; answers 1. A later Startup opens a new one.
  int32_t Shutdown() override;
  void Poll() override {}

  bool Rewind(bool jump) override;
  bool HeardMixFrame(int64_t* frame) override;
  int PlayedMixFrame(int64_t* frame) override;
  OutputHealth Health() override;
  void SetStartWait(int milliseconds) override;

  // Whether a stream is open now. Any thread.
  bool StreamOpen() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Never null. Nothing is asked of a server before Startup.
IMvAudioDriver* Mv_CreatePulseDriver();
