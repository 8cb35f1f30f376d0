/*
 * Hands prepared musics to an engine channel's next-track queue and keeps the TMusic references in
 * step with it. CueNextMusic appends to _nextMusic only after the engine channel accepted the
 * track, so the deque keeps the engine queue's order. TakeChannelJoin pops its front once for each
 * join the engine reports. Streaming channels and channels without an engine channel are never
 * cued.
 */
#include "engine/frontend/gapless_cue.h"

#include <utility>

#include "engine/mix/mv_channel.h"
#include "engine/mix/next_track.h"

// Keeps the front end's cue limit equal to the engine ring's capacity.
static_assert(kMaxCuedMusic == static_cast<int>(NextTrackRing::kCapacity));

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
  // The music is copied out first because next is consumed by the cue attempt.
  TMusicPtr music = next->music;
  if (!channel._channel->CueNext(std::move(next->track))) return false;
  channel._nextMusic.push_back(std::move(music));
  return true;
}

bool TakeChannelJoin(TMvChannel& channel) {
  if (!channel._channel || channel.IsStream()) return false;
  std::unique_ptr<NextTrack> done = channel._channel->TakeJoined();
  if (!done) return false;
  // The channel object's reference goes with the music it now plays.
  if (!channel._nextMusic.empty()) {
    channel.HoldMusic(channel._nextMusic.front());
    channel._nextMusic.pop_front();
  }
  return true;  // `done` (the previous source's state and reference) is freed here
}

int ChannelCuedCount(const TMvChannel& channel) {
  return channel._channel && !channel.IsStream() ? channel._channel->NextsInFlight() : 0;
}
