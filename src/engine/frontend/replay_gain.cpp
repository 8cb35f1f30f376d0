/*
 * Turns a mode and a file's gain tags into a linear volume factor; the chooser reuses one factor
 * across consecutive tracks of the same album.
 */
#include "engine/frontend/replay_gain.h"

#include <cmath>

std::optional<ReplayGainMode> ParseReplayGainMode(const std::string& text) {
  if (text == "off") return ReplayGainMode::kOff;
  if (text == "track") return ReplayGainMode::kTrack;
  if (text == "album") return ReplayGainMode::kAlbum;
  return std::nullopt;
}

const char* ReplayGainModeName(ReplayGainMode mode) {
  switch (mode) {
    case ReplayGainMode::kTrack: return "track";
    case ReplayGainMode::kAlbum: return "album";
    case ReplayGainMode::kOff: break;
  }
  return "off";
}

double ReplayGainFactor(const MusicTags& tags, ReplayGainMode mode) {
  if (mode == ReplayGainMode::kOff) return 1.0;
  const ReplayGainTags& g = tags.gain;
  // Album gain is used when album mode finds one, or when track mode finds no track gain.
  const bool album = mode == ReplayGainMode::kAlbum ? !std::isnan(g.albumGainDb) : std::isnan(g.trackGainDb);
  const double gainDb = album ? g.albumGainDb : g.trackGainDb;
  const double peak = album ? g.albumPeak : g.trackPeak;
  if (std::isnan(gainDb)) return 1.0;
  double factor = std::pow(10.0, gainDb / 20.0);
  // Example: +6 dB gives about 1.995; with peak 0.8 that reaches 1.6, so the factor drops to 1.25.
  if (peak > 0.0 && factor * peak > 1.0) factor = 1.0 / peak;
  return factor;
}

void ReplayGainChooser::Apply(TMusic& music) {
  if (!music.Music) return;
  const MusicTags tags = music.Tags();
  double factor = ReplayGainFactor(tags, mode_);
  if (mode_ == ReplayGainMode::kAlbum) {
    // An empty album tag never matches, so untagged tracks each keep their own factor.
    if (!tags.album.empty() && tags.album == album_) factor = albumFactor_;
    album_ = tags.album;
    albumFactor_ = factor;
  }
  music.Music->replayGain.store(static_cast<float>(factor));
}
