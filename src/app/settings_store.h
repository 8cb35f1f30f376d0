// What the window remembers across runs: volume, pan, loop, Slow/Fast, the folder Open last
// showed, Repeat queue and Shuffle, the queue window's place and whether the session comes back, in the user's configuration folder through Qt's settings (an INI file). GUI thread.
#pragma once

#include <string>

#include "app/transport_state.h"
#include "engine/frontend/replay_gain.h"

struct PlayerSettings {
  int volume = 19;   // the Main slider, 0..19
  int pan = 0;       // the Pan slider, -9..9
  bool loop = false;
  PlaySpeed speed = PlaySpeed::kNormal;  // stored as -1 Slow, 0 normal, 1 Fast
  std::string folder;  // where Open starts; empty: the working folder
  bool repeatQueue = false;
  bool shuffle = false;
  bool queueWindow = false;  // the queue window was open
  int queueX = -1, queueY = -1, queueW = -1, queueH = -1;  // its frame; -1: never placed
  bool resume = true;  // the last session (queue, entry, position, paused) comes back
  std::string resampler = "soxr";  // the rate converter: "soxr" (libsoxr) or "cosine"
  ReplayGainMode replayGain = ReplayGainMode::kOff;  // "replaygain=off|track|album"
};

// $XDG_CONFIG_HOME/mvplayer/mvplayer.conf, or ~/.config/mvplayer/mvplayer.conf when it is unset.
std::string SettingsFilePath();
// The settings in path. A missing file gives the defaults; a damaged or unreadable one, one
// that is no regular file (a FIFO, a folder, a link loop) or is over 1 MB, or values out of
// range, give the defaults (for those values) and one line on stderr.
PlayerSettings LoadSettings(const std::string& path);
// Writes them (creating the folder) atomically: a temporary file beside it, flushed to the disk,
// renamed over it. False, with one line on stderr, when that fails or the path holds something
// else than a regular file of at most 1 MB (which is left alone).
bool SaveSettings(const std::string& path, const PlayerSettings& settings);
