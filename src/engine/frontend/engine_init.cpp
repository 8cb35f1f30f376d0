/*
 * Guards each initialisation step with its own std::once_flag, so repeated or concurrent calls run
 * it once. MvEngineInit runs the front end, then the device drivers, then the format loaders.
 * MvDecodingInit runs the same steps without the drivers. Both share FormatModulesInit's flag, so
 * loaders are created once, in table order, whichever entry point runs first.
 */
#include "engine/frontend/engine_init.h"

#include <cstring>
#include <mutex>

#include "engine/frontend/channel_functions.h"
#include "engine/frontend/mv_loader.h"
#include "engine/mix/resampler_choice.h"
#include "platform/t_audio_sample.h"
#include "engine/frontend/t_mv_device_driver.h"
#include "engine/frontend/t_mv_stream_driver.h"

namespace {

void FormatModulesInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // In the format table's order, which is the order content is offered in.
    for (size_t i = 0; i < MvFormatTable().size(); ++i) MvLoader::Create(i);
  });
}

}  // namespace

void MvFrontendInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    MvLoader::List();
    TMvStreamDriver::Map();
    SetAudioSampleLoader(&LoadMusicSample);
  });
}

void MvEngineInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    MvFrontendInit();
    TMvDeviceDriver::Init();  // creates and registers the device drivers; nothing starts yet
    FormatModulesInit();
  });
}

void MvDecodingInit() {
  // No flag of its own: the inner flags make repeat calls return at once.
  MvFrontendInit();
  FormatModulesInit();
}

bool Mv_SetResampler(const char* name) {
  if (name == nullptr) return false;
  if (std::strcmp(name, "soxr") == 0) {
    SetResamplerKind(ResamplerKind::kSoxr);
  } else if (std::strcmp(name, "cosine") == 0) {
    SetResamplerKind(ResamplerKind::kCosine);
  } else {
    return false;
  }
  return true;
}

void Mv_SetMixRate(int rateHz) { SetMixRate(rateHz); }
