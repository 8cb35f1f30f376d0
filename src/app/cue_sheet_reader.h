// Cue sheets: FILE "name" TYPE, TRACK nn AUDIO, INDEX 01 mm:ss:ff (75 frames a second), TITLE
// and PERFORMER on the disc and on each track, REM comments. Names may be quoted or not. A
// track plays from its INDEX 01 to the next track's INDEX 01 in the same file (so the gap
// before a track, its INDEX 00, ends the track before it, and the tracks join without a gap),
// the last track of a file to the file's end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CueTrack {
  int number = 0;
  std::string title;      // the track's TITLE; "" when it has none
  std::string performer;  // the track's PERFORMER, else the disc's
  int64_t startCdFrames = 0;  // INDEX 01, in 1/75 s from the file's start
};

struct CueFile {
  std::string name;  // as written (UTF-8), relative to the cue sheet's folder or absolute
  std::vector<CueTrack> tracks;
};

struct CueSheet {
  std::string title;      // the disc's TITLE
  std::string performer;  // the disc's PERFORMER
  std::vector<CueFile> files;
};

inline constexpr int64_t kCdFramesPerSecond = 75;

// Reads a cue sheet's text (UTF-8). False, and *why set, when it holds no audio track or its
// times cannot be used (a track before any FILE, a time that is not mm:ss:ff, times that go
// backwards within a file). Data tracks and tracks without an INDEX 01 are left out.
bool ReadCueSheet(std::string_view text, CueSheet& sheet, std::string* why);

// A track's start at the file's sample rate: CD frames * rate / 75, exact for 44100 Hz (588 a
// CD frame).
int64_t CdFramesToFrames(int64_t cdFrames, int32_t sampleRateHz);
