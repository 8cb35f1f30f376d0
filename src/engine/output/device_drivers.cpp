#include "engine/output/device_drivers.h"

#include <atomic>
#include <thread>

#include "engine/output/pulse_driver.h"
#include "engine/output/pulse_stream.h"
#include "engine/output/rt_audio_driver.h"

namespace {

constexpr const char* kPulseName = "MV PulseAudio";
constexpr const char* kRtAudioName = "MV RtAudio";

}  // namespace

const std::vector<DeviceDriverKind>& Mv_DeviceDrivers() {
  // Never destroyed: exit handlers and static destructors may look drivers up.
  static const auto* kinds = new std::vector<DeviceDriverKind>{{kPulseName, &Mv_CreatePulseDriver},
                                                                {kRtAudioName, &Mv_CreateRtAudioDriver}};
  return *kinds;
}

std::string Mv_PreferredDeviceDriver(int deadlineMs) {
  return PulseServerProbe(deadlineMs) == PulseServerReply::Answers ? kPulseName : kRtAudioName;
}

std::string Mv_LastPreferredDeviceDriver() {
  return LastPulseServerReply() == PulseServerReply::Answers ? kPulseName : kRtAudioName;
}

void Mv_AskPreferredDeviceDriver() {
  static std::atomic<bool> asking{false};
  if (asking.exchange(true)) return;
  // Detached: it holds nothing of the caller's, and its connection gives up within its deadline.
  std::thread([] {
    PulseServerProbe(500);
    asking.store(false);
  }).detach();
}
