// An audio output as the platform sees it. Every driver constructed joins the platform's
// driver list at its head (and leaves it when destroyed); SetAudioDriver picks one by name
// and makes it the current driver, which the platform's sound and channel functions use.
// Application thread only.
#pragma once

#include <string>

#include "platform/t_audio_sample.h"
#include "platform/t_channel.h"
#include "platform/t_sound.h"

class TAudioDriver {
 public:
  TAudioDriver();
  virtual ~TAudioDriver();
  TAudioDriver(const TAudioDriver&) = delete;
  TAudioDriver& operator=(const TAudioDriver&) = delete;

  virtual std::string Name() = 0;
  virtual int Startup() = 0;   // 1 when the output runs
  virtual int Shutdown() = 0;
  virtual TSoundPtr CreateSound(const TAudioSamplePtr& sample, int flags) = 0;
  virtual TChannelPtr AllocChannel() = 0;
  // The platform's sound loading: LoadAudioSample(url), then CreateSound(sample, flags).
  virtual TSoundPtr LoadSound(const std::string& url, int flags);

  // The driver list, most recently constructed first.
  static TAudioDriver* First();
  TAudioDriver* Next() const;

 private:
  TAudioDriver* next_ = nullptr;
};

// Shuts the current driver down, then starts the first listed driver whose Name() equals
// name ignoring case. On a non-zero Startup that driver becomes current and the answer is 1;
// otherwise (no such driver, or it did not start) the answer is 0.
int SetAudioDriver(const std::string& name);
// The current driver, or null when none was selected (or it has been destroyed).
TAudioDriver* CurrentAudioDriver();
