// An engine output driver as one of the platform's audio drivers: sounds and channels it
// makes are front-end objects over engine sounds and engine channels.
// Application thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/t_audio_driver.h"

class IMvAudioDriver;

class TMvDriver : public TAudioDriver {
 public:
  ~TMvDriver() override;

  std::string Name() override;
  int Startup() override;
  int Shutdown() override;
  // A TMvSound over the sample's data (read in place; the sample is kept alive for as long
  // as the engine sound exists). Null for a format outside 1..6.
  TSoundPtr CreateSound(const TAudioSamplePtr& sample, int flags) override;
  // A TMvChannel over a new registered engine channel without a source; null without one.
  TChannelPtr AllocChannel() override;

  IMvAudioDriver* _driver = nullptr;  // owned by the concrete driver type
  std::string _name;
};

using TMvDriverPtr = std::shared_ptr<TMvDriver>;

// The engine driver of the TMvDriver started last and not shut down since (null: none): the
// output the front end rewinds and asks what is heard. Any thread; set on the application
// thread. An engine driver is forgotten before it is destroyed (ForgetOutput).
IMvAudioDriver* CurrentOutput();
void ForgetOutput(const IMvAudioDriver* driver);
// The current output's Rewind and HeardMixFrame (IMvAudioDriver); false without one.
bool RewindOutput(bool jump = false);
bool HeardMixFrame(int64_t* frame);
// How long a driver's Startup waits for its output's first try (3 s unless set); a program that
// must answer signals meanwhile sets 0 and watches CurrentSoundServerState.
void SetOutputStartWait(int milliseconds);
