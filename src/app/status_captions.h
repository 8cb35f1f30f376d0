// The status-bar texts that name the maker's web host, and what the window says of a lossless
// file's checksum.
#pragma once

#include "engine/frontend/t_mv_device_driver.h"

#include <string>

#include "engine/frontend/t_music.h"

// Both name the program as its title does (kAppTitle: one version everywhere).
// Start-up: four spaces, the host in capitals, " - MV Player V3.05 - Wav/Flac Player".
std::string StartupCaption();
// After WEB: four spaces, the host in capitals, " - MV Player V3.05 Wav/Flac player".
std::string WebCaption();
// The time line: " Time : " length " - Elapsed Time : " position, the spacer, the host in
// lower case.
// A file played from its start to its end: `Verified "name"` when its decoded audio matched the
// checksum it stores, `"name": the decoded audio does not match its checksum` when it did not;
// "" when there is nothing to say (no checksum, or a seek or loop left part of it out).
std::string ChecksumCaption(ChecksumVerdict verdict, const std::string& name);
std::string TimeLine(const std::string& length, const std::string& position, const std::string& spacer);
// What the status bar says while the output plays nothing: "No sound output device", "Sound
// server lost; reconnecting…" or "Sound server not responding; reconnecting…"; "" while it runs
// or its first try has not ended.
std::string SoundServerCaption(SoundServerState state);
