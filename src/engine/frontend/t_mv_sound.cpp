#include "engine/frontend/t_mv_sound.h"

#include "engine/mix/mv_channel.h"
#include "engine/frontend/t_mv_channel.h"

TMvSound::~TMvSound() {
  _sound.reset();
  _audiosample.reset();
}

TChannelPtr TMvSound::Cue(const TChannelPtr& channel) {
  if (!_sound) return nullptr;
  std::shared_ptr<TMvChannel> target = std::dynamic_pointer_cast<TMvChannel>(channel);
  // A streaming channel's worker may be filling from its source right now, and it is never
  // mixed: a sound gets a channel of its own instead.
  if (target && target->IsStream()) target.reset();
  if (!target) target = std::make_shared<TMvChannel>();
  target->HoldSound(shared_from_this());
  target->_channel = ::Cue(_sound.get(), target->_channel);
  // The channel writes its own loop flag into the sound before every fill, so the sound's loop
  // flag (from CreateSound's flags) must become the channel's, or a looping sound plays once.
  if (target->_channel) target->_channel->SetLoopMode(_sound->GetLoopMode());
  return target;
}

TChannelPtr TMvSound::Play(const TChannelPtr& channel) {
  TChannelPtr played = Cue(channel);
  if (played) played->SetPaused(0);
  return played;
}
