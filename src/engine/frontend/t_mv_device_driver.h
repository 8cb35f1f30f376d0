// The device output drivers as platform audio drivers: one TMvDeviceDriver per engine device
// driver (engine/output/device_drivers.h), each registered under its engine name (the offline
// render driver, TMvRenderDriver, is the other kind of engine driver). The application plays
// through whichever is current and asks it how it fares; it does not name one.
#pragma once

#include <cstdint>
#include <string>

#include "engine/frontend/t_mv_driver.h"
#include "engine/output/mv_audio_driver.h"

class TMvDeviceDriver final : public TMvDriver {
 public:
  // Destroys the engine driver (Mv_DeleteDriver), which closes its output if still open.
  ~TMvDeviceDriver() override;

  // The single instance of the device driver registered as `name` (any case), created on the
  // first call; null when the engine has no device driver of that name.
  static std::shared_ptr<TMvDeviceDriver> Create(const std::string& name);
  // The driver module's initialisation (once): the front end's, then Create and AddDriver for
  // every device driver of the engine.
  static void Init();
};

// The name that selects the device driver that suits the machine (SelectOutputDriver).
constexpr const char* kDefaultOutputDriver = "default";

// Application thread. Selects the named driver as the platform's SetAudioDriver does; the
// default name selects the driver of the sound server when one answers within half a second,
// else the one for ALSA and JACK devices (and KeepPreferredOutput may change it later). 1 when
// the driver started, else 0.
int SelectOutputDriver(const std::string& name);
// Application thread, now and then (a second apart is enough): when the default choice fell on
// the driver for ALSA and JACK and a sound server has answered the output since, selects the
// server's driver instead; the channels play on from where they were. Never waits for the
// server. True when it changed the driver.
bool KeepPreferredOutput();

// The state of the current output, for the application. Any thread. While it is lost nothing
// is mixed (the channels keep their positions) and the output opens itself again once a second,
// on its own; Running again once that worked. Lost also when there was none at start:
// NoDevice when the last try found no server and no device, Starting until the first try after
// the driver's start has ended. Running without a current driver.
using SoundServerState = OutputHealth;
SoundServerState CurrentSoundServerState();

// For reporting an end only once it was heard: the frames handed to the output so far (the
// mix pass's count), and whether the output has said it played everything up to
// `mixedFrames`: 1 it has, 0 not yet, -1 the output cannot tell. Any thread.
int64_t OutputMixedFrames();
int OutputPlayedUpTo(int64_t mixedFrames);
