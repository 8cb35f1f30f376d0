// A sound an audio driver made from a sample. Play and Cue bind it to a channel (reusing the
// given one when the driver recognises it, else a new one); Cue leaves it paused.
#pragma once

#include <memory>

#include "platform/t_channel.h"

class TSound {
 public:
  virtual ~TSound() = default;

  virtual TChannelPtr Play(const TChannelPtr& channel) = 0;
  virtual TChannelPtr Cue(const TChannelPtr& channel) = 0;
};

using TSoundPtr = std::shared_ptr<TSound>;
