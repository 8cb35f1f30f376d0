// What the window remembers across runs: volume, pan, loop, Slow/Fast and the folder Open last
// showed, in the user's configuration folder through Qt's settings (an INI file). GUI thread.
#pragma once

#include <string>

#include "engine/frontend/replay_gain.h"

struct PlayerSettings {
  int volume = 19;   // the Main slider, 0..19
  int pan = 0;       // the Pan slider, -9..9
  bool loop = false;
  int speed = 0;     // -1 Slow, 0 normal, 1 Fast
  std::string folder;  // where Open starts; empty: the working folder
  ReplayGainMode replayGain = ReplayGainMode::kOff;  // "replaygain=off|track|album"
};

// $XDG_CONFIG_HOME/mvplayer/mvplayer.conf, or ~/.config/mvplayer/mvplayer.conf when it is unset.
std::string SettingsFilePath();
// The settings in path. A missing file gives the defaults; a damaged or unreadable one, or
// values out of range, give the defaults (for those values) and one line on stderr.
PlayerSettings LoadSettings(const std::string& path);
// Writes them (creating the folder); false, with one line on stderr, when that fails.
bool SaveSettings(const std::string& path, const PlayerSettings& settings);
