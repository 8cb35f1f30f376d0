// The ReplayGain factor a file's tags give, and the one gain album mode keeps for an album.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/frontend/replay_gain.h"

namespace {

MusicTags Tags(double track, double trackPeak, double album, double albumPeak, const char* albumName = "") {
  MusicTags t;
  t.album = albumName;
  t.gain = {track, trackPeak, album, albumPeak};
  return t;
}

// Db converts a linear factor to decibels, so 0.8 gives about -1.94 dB and 2.0 about +6.02 dB.
double Db(double factor) { return 20.0 * std::log10(factor); }

}  // namespace

// NAN marks a gain or peak the tags lack. A +6 dB boost with peak 0.8 is held to factor 1/0.8 =
// 1.25, about +1.94 dB, so the peak reaches 1.0. A cut stays whole even with peak 1.5.
TEST(ReplayGain, FactorFromTheModesGainLimitedByItsPeak) {
  const struct {
    const char* name;
    MusicTags tags;
    ReplayGainMode mode;
    double wantDb;
  } cases[] = {
      {"track", Tags(-6, NAN, -3, NAN), ReplayGainMode::kTrack, -6},
      {"album", Tags(-6, NAN, -3, NAN), ReplayGainMode::kAlbum, -3},
      {"off", Tags(-6, NAN, -3, NAN), ReplayGainMode::kOff, 0},
      {"album falls back to track", Tags(-6, NAN, NAN, NAN), ReplayGainMode::kAlbum, -6},
      {"track falls back to album", Tags(NAN, NAN, -3, NAN), ReplayGainMode::kTrack, -3},
      {"no gain", Tags(NAN, 0.5, NAN, NAN), ReplayGainMode::kTrack, 0},
      {"peak limits a boost", Tags(+6, 0.8, NAN, NAN), ReplayGainMode::kTrack, -Db(0.8)},
      {"the album's peak for the album's gain", Tags(+6, 0.25, +6, 0.8), ReplayGainMode::kAlbum, -Db(0.8)},
      {"a cut is not limited", Tags(-6, 1.5, NAN, NAN), ReplayGainMode::kTrack, -6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing in decibels to 1e-9 checks the exact factor, not just its direction.
    EXPECT_NEAR(Db(ReplayGainFactor(c.tags, c.mode)), c.wantDb, 1e-9);
  }
}

TEST(ReplayGain, ParsesTheModes) {
  EXPECT_EQ(ParseReplayGainMode("off"), ReplayGainMode::kOff);
  EXPECT_EQ(ParseReplayGainMode("track"), ReplayGainMode::kTrack);
  EXPECT_EQ(ParseReplayGainMode("album"), ReplayGainMode::kAlbum);
  // Parsing is case-sensitive, and an empty name is refused.
  EXPECT_FALSE(ParseReplayGainMode("Album"));
  EXPECT_FALSE(ParseReplayGainMode(""));
  // Each mode's name parses back to the same mode.
  for (ReplayGainMode m : {ReplayGainMode::kOff, ReplayGainMode::kTrack, ReplayGainMode::kAlbum})
    EXPECT_EQ(ParseReplayGainMode(ReplayGainModeName(m)), m);
}
