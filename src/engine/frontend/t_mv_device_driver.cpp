#include "engine/frontend/t_mv_device_driver.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "engine/frontend/engine_init.h"
#include "engine/output/device_drivers.h"
#include "engine/output/mix_pass.h"
#include "engine/frontend/t_mv_stream_driver.h"
#include "platform/t_audio_driver.h"

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// How long the default choice waits for a sound server to answer: a local one answers within
// milliseconds, and the window should not wait long for one that is stalled.
constexpr int kPreferDeadlineMs = 500;

// The default choice is current (application thread).
bool g_defaultChosen = false;

}  // namespace

TMvDeviceDriver::~TMvDeviceDriver() {
  ForgetOutput(_driver);
  Mv_DeleteDriver(_driver);
  _driver = nullptr;
}

std::shared_ptr<TMvDeviceDriver> TMvDeviceDriver::Create(const std::string& name) {
  // Live until the process ends and are never destroyed: each output's exit handler closes it,
  // and no static destructor has to run in a particular order.
  static auto* instances = new std::map<std::string, std::shared_ptr<TMvDeviceDriver>>();
  const std::string key = Lower(name);
  auto& instance = (*instances)[key];
  if (!instance) {
    for (const DeviceDriverKind& kind : Mv_DeviceDrivers()) {
      if (Lower(kind.name) != key) continue;
      auto driver = std::make_shared<TMvDeviceDriver>();
      driver->_driver = kind.create();
      driver->_name = kind.name;
      instance = driver;
    }
  }
  return instance;
}

void TMvDeviceDriver::Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    MvFrontendInit();
    for (const DeviceDriverKind& kind : Mv_DeviceDrivers()) TMvStreamDriver::AddDriver(Create(kind.name), kind.name);
  });
}

int SelectOutputDriver(const std::string& name) {
  const bool byDefault = Lower(name) == kDefaultOutputDriver;
  const int started = SetAudioDriver(byDefault ? Mv_PreferredDeviceDriver(kPreferDeadlineMs) : name);
  g_defaultChosen = byDefault && started != 0;
  return started;
}

bool KeepPreferredOutput() {
  TAudioDriver* current = CurrentAudioDriver();
  if (!g_defaultChosen || current == nullptr) return false;
  // Only ever towards the sound server's driver: that one waits for its own server when it is
  // lost, and a device driver running on meanwhile (ALSA's default may lead to the same server,
  // without deadlines) gives way to it.
  const std::string server = Mv_DeviceDrivers().front().name;
  if (Lower(current->Name()) == Lower(server)) return false;
  const bool answered = Lower(Mv_LastPreferredDeviceDriver()) == Lower(server);
  Mv_AskPreferredDeviceDriver();  // for the next look
  if (!answered) return false;
  const std::string preferred = server;
  g_defaultChosen = SetAudioDriver(preferred) != 0;
  return true;
}

SoundServerState CurrentSoundServerState() {
  IMvAudioDriver* output = CurrentOutput();
  return output ? output->Health() : SoundServerState::Running;
}

int64_t OutputMixedFrames() { return Mv_MixedFrames(); }

int OutputPlayedUpTo(int64_t mixedFrames) {
  IMvAudioDriver* output = CurrentOutput();
  int64_t played = 0;
  const int known = output ? output->PlayedMixFrame(&played) : -1;
  if (known <= 0) return known;
  return played >= mixedFrames ? 1 : 0;
}
