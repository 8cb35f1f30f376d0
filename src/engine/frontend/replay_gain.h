// ReplayGain: the loudness correction a file's tags ask for (track or album gain), applied as a
// factor on the channel's volume (IMvMusic::replayGain) and limited by the stored peak so that
// nothing clips. Album mode gives every track of one album in a queue the same factor, so
// gapless joins within the album stay seamless. Application thread.
#pragma once

#include <optional>
#include <string>

#include "engine/decoders/music_tags.h"
#include "engine/frontend/t_music.h"

enum class ReplayGainMode { kOff, kTrack, kAlbum };

// "off", "track", "album"; nullopt for anything else.
std::optional<ReplayGainMode> ParseReplayGainMode(const std::string& text);
const char* ReplayGainModeName(ReplayGainMode mode);

// The linear factor for one file's tags: the mode's gain (album mode falls back to the track
// gain and track mode to the album gain when the file has only the other), lowered where the
// matching peak times the factor would pass full scale. 1 when off or without a gain.
double ReplayGainFactor(const MusicTags& tags, ReplayGainMode mode);

// Chooses the factor of each music of a queue, in playing order: in album mode, a track of the
// same album (tag) as the one before it gets that one's factor.
class ReplayGainChooser {
 public:
  explicit ReplayGainChooser(ReplayGainMode mode = ReplayGainMode::kOff) : mode_(mode) {}
  ReplayGainMode mode() const { return mode_; }
  // Sets music's factor (before it is cued or starts playing).
  void Apply(TMusic& music);

 private:
  ReplayGainMode mode_;
  std::string album_;     // the album of the music applied last ("" none)
  double albumFactor_ = 1.0;
};
