// The device output driver: the RtAudio output, registered as "MV RtAudio" (the offline render
// driver, TMvRenderDriver, is the other engine driver).
#pragma once

#include <cstdint>

#include "engine/frontend/t_mv_driver.h"

class TMvRtAudioDriver final : public TMvDriver {
 public:
  // Destroys the engine driver (Mv_DeleteDriver), which closes its stream if still open.
  ~TMvRtAudioDriver() override;

  // The single instance, created on the first call with this name; later names are ignored.
  static std::shared_ptr<TMvRtAudioDriver> Create(const std::string& name);
  // The driver module's initialisation (once): the front end's, then Create("MV RtAudio"),
  // then AddDriver under that name.
  static void Init();
};

constexpr const char* kRtAudioDriverName = "MV RtAudio";

// The sound server behind the "MV RtAudio" output, for the application. Any thread. While it
// is lost nothing is mixed (the channels keep their positions) and the output opens a new
// stream on the default output once a second, on its own; Running again once that worked.
// Lost also when there was none at start: NoDevice when the last try found no server and no
// card, Starting until the first try after the driver's start has ended.
enum class SoundServerState { Running, Lost, NotResponding, NoDevice, Starting };
SoundServerState CurrentSoundServerState();

// How long selecting the "MV RtAudio" driver waits for its first try at a stream (3 s unless
// set); a program that must answer signals meanwhile sets 0 and watches CurrentSoundServerState.
void SetOutputStartWait(int milliseconds);

// For reporting an end only once it was heard: the frames handed to the output so far (the
// mix pass's count), and whether the sound server has said it played everything up to
// `mixedFrames`: 1 it has, 0 not yet, -1 the output cannot tell (another host API,
// PULSE_LATENCY_MSEC set, no stream). Any thread.
int64_t OutputMixedFrames();
int OutputPlayedUpTo(int64_t mixedFrames);
