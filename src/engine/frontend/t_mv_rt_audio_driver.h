// The device output driver: the RtAudio output, registered as "MV RtAudio" (the offline render
// driver, TMvRenderDriver, is the other engine driver).
#pragma once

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
enum class SoundServerState { Running, Lost, NotResponding };
SoundServerState CurrentSoundServerState();
