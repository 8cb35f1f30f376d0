// IMvAudioDriver: the engine-side output driver, and what every output answers. A driver owns
// whatever produces output periods (a device stream, or nothing at all for offline rendering)
// and runs MixAllChannels once per period. The front end reaches an output only through this
// interface; which backend stands behind it is the driver's own business.
#pragma once

#include <cstdint>
#include <string>

class IMvChannel;

// The state of a device output: playing; lost (a new stream is being tried for); lost because
// its sound server stopped answering; no output at all on the last try (no server, no card);
// or its first try after Startup has not ended yet. An output without a device (rendering) is
// always Running.
enum class OutputHealth { Running, Lost, NotResponding, NoDevice, Starting };

class IMvAudioDriver {
 public:
  virtual ~IMvAudioDriver() = default;

  // Opens and starts the output; 1 on success, 0 on failure.
  virtual int32_t Startup() = 0;
  // Closes the output; answers 1.
  virtual int32_t Shutdown() = 0;
  // A hook for drivers that need a regular call from the application thread. Drivers whose
  // periods are driven by the device (and the render driver) do nothing here.
  virtual void Poll() = 0;
  // Constructs a channel in its initial state (no source, not playing), registers it, and writes
  // "AllocChannel #=" with the number of registered channels. The registry owns it from then on.
  virtual IMvChannel* AllocChannel();

  // What follows may be called from any thread; the defaults are those of an output that
  // queues nothing it could take back and cannot tell what it plays.

  // Drops what the output has queued but not played yet, so that a change made now is heard
  // within a few tens of milliseconds instead of after the whole queue; the channels are moved
  // back by what was dropped (Mv_MoveChannelsBack) and mixed again from there. A `jump` (a
  // seek) need not continue where the sound was. False when the output cannot rewind: the
  // change is then heard once the queue has played.
  virtual bool Rewind(bool jump);
  // The mix-pass frame (Mv_MixedFrames) being heard now; false when the output cannot tell.
  virtual bool HeardMixFrame(int64_t* frame);
  // The mix-pass frame the output last confirmed as played (its clock not run on since): 1
  // with `frame` set; 0 when it has not said yet; -1 when it cannot tell.
  virtual int PlayedMixFrame(int64_t* frame);
  virtual OutputHealth Health();
  // Why the output plays worse than it should, for the application to show; "" when nothing
  // is wrong. The engine itself never prints it.
  virtual std::string Notice();
  // How long Startup waits for the output's first try (3 s unless set). 0: Startup answers at
  // once and the caller watches Health, as a program that must answer signals meanwhile does.
  virtual void SetStartWait(int milliseconds);
};

// Destroys a driver through its virtual destructor; null does nothing.
void Mv_DeleteDriver(IMvAudioDriver* driver);
