/*
 * Wraps the engine driver made by Mv_CreateRtAudioDriver as one process-wide platform driver,
 * which is registered once with the stream driver under kRtAudioDriverName. Its health, start wait
 * and frame counts come straight from the engine's Mv_ calls, not through a current TMvDriver.
 */
#include "engine/frontend/t_mv_rt_audio_driver.h"

#include <mutex>

#include "engine/frontend/engine_init.h"
#include "engine/output/mv_audio_driver.h"
#include "engine/output/mix_pass.h"
#include "engine/output/rt_audio_driver.h"
#include "engine/frontend/t_mv_stream_driver.h"

TMvRtAudioDriver::~TMvRtAudioDriver() {
  Mv_DeleteDriver(_driver);
  _driver = nullptr;
}

// The name counts only on the first call; later calls answer the same instance whatever name they
// pass.
std::shared_ptr<TMvRtAudioDriver> TMvRtAudioDriver::Create(const std::string& name) {
  // Lives until the process ends and is never destroyed: the output module's exit handler
  // closes its stream, and no static destructor has to run in a particular order.
  static auto* instance = new std::shared_ptr<TMvRtAudioDriver>();
  if (!*instance) {
    auto driver = std::make_shared<TMvRtAudioDriver>();
    driver->_driver = Mv_CreateRtAudioDriver();
    driver->_name = name;
    *instance = driver;
  }
  return *instance;
}

void TMvRtAudioDriver::Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    MvFrontendInit();
    TMvStreamDriver::AddDriver(Create(kRtAudioDriverName), kRtAudioDriverName);
  });
}

SoundServerState CurrentSoundServerState() {
  // Each engine health value maps to the state of the same name; Running, and any value not
  // listed, ends at Running.
  switch (Mv_OutputHealth()) {
    case OutputHealth::Lost:
      return SoundServerState::Lost;
    case OutputHealth::NotResponding:
      return SoundServerState::NotResponding;
    case OutputHealth::NoDevice:
      return SoundServerState::NoDevice;
    case OutputHealth::Starting:
      return SoundServerState::Starting;
    case OutputHealth::Running:
      break;
  }
  return SoundServerState::Running;
}

// Passed straight to the engine output, not stored in the front end.
void SetOutputStartWait(int milliseconds) { Mv_SetOutputStartWait(milliseconds); }

int64_t OutputMixedFrames() { return Mv_MixedFrames(); }

int OutputPlayedUpTo(int64_t mixedFrames) {
  int64_t played = 0;
  // A result of 0 or below is answered as is; otherwise, e.g., played 44100 against mixedFrames
  // 48000 answers 0, not yet heard.
  const int known = Mv_PlayedMixFrame(&played);
  if (known <= 0) return known;
  return played >= mixedFrames ? 1 : 0;
}
