// An in-memory engine sound as a platform sound. Holds one reference on the engine sound and
// keeps the sample it was made from. Application thread only.
#pragma once

#include <memory>

#include "platform/t_audio_sample.h"
#include "platform/t_sound.h"

class IMvMusic;

class TMvSound final : public TSound, public std::enable_shared_from_this<TMvSound> {
 public:
  TMvSound() = default;
  TMvSound(const TMvSound&) = delete;
  TMvSound& operator=(const TMvSound&) = delete;
  // Gives back the engine sound's reference (it is destroyed with its last one).
  ~TMvSound() override;

  // Cue, then resume the channel.
  TChannelPtr Play(const TChannelPtr& channel) override;
  // Binds the engine sound to channel when it is a TMvChannel (giving back what that channel
  // object held; a streaming channel is not reused), else to a new TMvChannel; the engine
  // channel is left paused at position 0.
  // Answers a TMvChannel, or null when this sound has no engine sound.
  TChannelPtr Cue(const TChannelPtr& channel) override;

  TAudioSamplePtr _audiosample;
  IMvMusic* _sound = nullptr;  // one reference held
};

using TMvSoundPtr = std::shared_ptr<TMvSound>;
