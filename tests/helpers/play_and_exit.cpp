// Test helper: starts the default device driver, plays a file on two channels and a looping sound,
// and ends the process while the stream runs, by returning from main or by exit(0).
//   mv_play_and_exit FILE return|exit DELAY_MS
// Exit codes: 0 (the way it ended), 2 bad arguments or file, 3 no device.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/audio_functions.h"
#include "engine/frontend/channel_functions.h"
#include "engine/frontend/engine_init.h"
#include "engine/output/device_drivers.h"
#include "engine/output/pulse_driver.h"
#include "engine/output/rt_audio_driver.h"
#include "platform/t_audio_driver.h"
#include "engine/frontend/t_mv_device_driver.h"

namespace {

// Constructed before the stream opens, so destroyed after anything the output module arranged
// for process exit: by then the stream must be closed, as it is before the channel registry,
// the channels and the registry lock (all made before the stream) could go.
struct StreamClosedCheck {
  ~StreamClosedCheck() {
    for (const DeviceDriverKind& kind : Mv_DeviceDrivers()) {
      IMvAudioDriver* driver = TMvDeviceDriver::Create(kind.name)->_driver;
      auto* rt = dynamic_cast<RtAudioDriver*>(driver);
      auto* pulse = dynamic_cast<PulseDriver*>(driver);
      if ((rt && rt->StreamOpen()) || (pulse && pulse->StreamOpen())) {
        std::fputs("mv_play_and_exit: the stream was still open during static destruction\n", stderr);
        std::_Exit(1);
      }
    }
  }
};

// Front-end objects alive until static destruction, after the stream was closed.
TMvChannelPtr g_channel;
TChannelPtr g_soundChannel;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string mode = argv[2];
  static StreamClosedCheck check;
  MvEngineInit();
  if (SelectOutputDriver(kDefaultOutputDriver) != 1) return 3;
  g_channel = PlayMusic(std::string(argv[1]), 1);
  if (!g_channel) return 2;
  TMvChannelPtr local = PlayMusic(std::string(argv[1]), 1);
  TAudioSamplePtr sample = CreateAudioSample(4410, 44100, kFormatMono16);
  for (int64_t i = 0; i < sample->Bytes(); ++i) sample->samples[i] = static_cast<uint8_t>(i * 37);
  g_soundChannel = PlaySound(CreateSound(sample, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
  if (mode == "exit") std::exit(0);
  return 0;
}
