// The cue sheet a FLAC file carries inside: its CUESHEET metadata block (track offsets in
// samples) or a CUESHEET Vorbis comment (a cue sheet's text, with titles). Read-only and apart
// from playback, through libFLAC's metadata interface, like the tags (music_tags.h). Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FlacCueSheet {
  int32_t sampleRateHz = 0;  // from STREAMINFO; 0 when the file is no readable FLAC
  int64_t totalFrames = 0;   // STREAMINFO's total; 0 when unknown
  // The CUESHEET block's audio tracks: number and INDEX 01, in the file's frames, in order.
  struct Track {
    int number = 0;
    int64_t startFrame = 0;
  };
  std::vector<Track> tracks;
  std::string cueSheetText;  // a CUESHEET Vorbis comment as written; "" when none
  std::string artist;        // ARTIST (the first), for tracks the block leaves unnamed
  std::string album;         // ALBUM
};

// What the native FLAC file at path holds; all empty for a file without a cue sheet, one that
// cannot be read, or another format. The caller checks that path is a regular file.
FlacCueSheet ReadFlacCueSheet(const std::string& path);
