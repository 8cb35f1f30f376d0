// IMvAudioDriver: the engine-side output driver. A driver owns whatever produces output periods
// (a device stream, or nothing at all for offline rendering) and runs MixAllChannels once per
// period.
#pragma once

#include <cstdint>

class IMvChannel;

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
};

// Destroys a driver through its virtual destructor; null does nothing.
void Mv_DeleteDriver(IMvAudioDriver* driver);
