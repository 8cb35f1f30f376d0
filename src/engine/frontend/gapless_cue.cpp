#include "engine/frontend/gapless_cue.h"

#include <utility>

#include "engine/mix/mv_channel.h"
#include "engine/mix/next_track.h"

PreparedMusic::PreparedMusic() = default;
PreparedMusic::~PreparedMusic() = default;

PreparedMusicPtr PrepareNextMusic(const TMusicPtr& music) {
  if (!music || !music->Music) return nullptr;
  auto prepared = std::make_unique<PreparedMusic>();
  prepared->track = NextTrack::Prepare(music->Music.get());
  if (!prepared->track) return nullptr;
  prepared->music = music;
  return prepared;
}

bool CueNextMusic(TMvChannel& channel, PreparedMusicPtr next) {
  if (!next || !next->track || !channel._channel || channel.IsStream()) return false;
  if (channel._channel->NextInFlight()) return false;
  TMusicPtr music = next->music;
  if (!channel._channel->CueNext(std::move(next->track))) return false;
  channel._nextMusic = std::move(music);
  return true;
}

bool TakeChannelJoin(TMvChannel& channel) {
  if (!channel._channel || channel.IsStream()) return false;
  std::unique_ptr<NextTrack> done = channel._channel->TakeJoined();
  if (!done) return false;
  // The channel object's reference goes with the music it now plays.
  channel.HoldMusic(std::exchange(channel._nextMusic, nullptr));
  return true;  // `done` (the previous source's state and reference) is freed here
}

bool ChannelNextCued(const TMvChannel& channel) {
  return channel._channel && !channel.IsStream() && channel._channel->NextInFlight();
}
