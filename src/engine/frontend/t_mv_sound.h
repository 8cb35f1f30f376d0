// An in-memory engine sound as a platform sound. Holds one reference on the engine sound and
// keeps the sample it was made from. Application thread only.
#pragma once

#include <memory>

#include "platform/t_audio_sample.h"
#include "platform/t_sound.h"
#include "engine/decoders/mv_music.h"
#include "engine/decoders/mv_ref.h"

class TMvSound final : public TSound, public std::enable_shared_from_this<TMvSound> {
 public:
  TMvSound() = default;
  TMvSound(const TMvSound&) = delete;
  TMvSound& operator=(const TMvSound&) = delete;
  // Gives back the engine sound's reference (it is destroyed with its last one).
  ~TMvSound() override;

  // Cue, then resume the channel.
  TChannelPtr Play(const TChannelPtr& channel) override;
  // Binds the engine sound to channel when it is a TMvChannel (which then stands for this sound
  // instead of what it held; a streaming channel is not reused), else to a new TMvChannel; the
  // engine channel is left paused at position 0.
  // Answers a TMvChannel, or null when this sound has no engine sound.
  TChannelPtr Cue(const TChannelPtr& channel) override;

  TAudioSamplePtr _audiosample;
  MvRef<IMvMusic> _sound;  // the engine sound
};

using TMvSoundPtr = std::shared_ptr<TMvSound>;
