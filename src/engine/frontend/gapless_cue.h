// Gapless playback of one music after another on a channel: the next music is made ready
// ahead of time (loaded, its first block decoded, on a thread of the caller's choosing that is
// not the audio thread), cued on the channel, and played from the output frame after the last
// one of the music before, in the same mix block, through a resampler of its own. The channel
// object then stands for the next music.
#pragma once

#include <memory>

#include "engine/frontend/t_music.h"
#include "engine/frontend/t_mv_channel.h"

class NextTrack;

// A music made ready to follow another. Any thread but the audio thread.
struct PreparedMusic {
  PreparedMusic();
  ~PreparedMusic();
  PreparedMusic(const PreparedMusic&) = delete;
  PreparedMusic& operator=(const PreparedMusic&) = delete;

  TMusicPtr music;
  std::unique_ptr<NextTrack> track;
};
using PreparedMusicPtr = std::unique_ptr<PreparedMusic>;

// Rewinds music to its start and decodes its first block; null when there is no music or its
// format cannot be played. Any thread but the audio thread; the music must not be playing.
PreparedMusicPtr PrepareNextMusic(const TMusicPtr& music);

// How many musics may be cued on a channel and not yet taken by TakeChannelJoin.
inline constexpr int kMaxCuedMusic = 4;

// Cues `next` to follow what the channel plays (or the music cued last), when that ends by
// itself (loop off). False, and nothing cued, for no channel, a streaming channel, or while
// kMaxCuedMusic are cued. Application thread.
bool CueNextMusic(TMvChannel& channel, PreparedMusicPtr next);
// True once the channel went on to the oldest cued music: its _music is that music from now on
// (and its position, length and format are the new music's); frees what the previous music
// left. One join per call. Application thread; call it regularly (each timer tick).
bool TakeChannelJoin(TMvChannel& channel);
// The musics cued on the channel and not yet taken by TakeChannelJoin.
int ChannelCuedCount(const TMvChannel& channel);
