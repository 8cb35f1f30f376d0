// What a music file says about itself, for display: Vorbis comments of FLAC, Ogg Vorbis and
// Opus files, ID3v2 (else ID3v1) tags of MP3 files, and a tracker module's title (and artist,
// where its format keeps one). Read-only and apart from playback: it reads the file again and
// leaves every decoder alone. Any thread.
#pragma once

#include <string>

struct MusicTags {
  std::string title;   // empty when the file names none
  std::string artist;  // several artists of a Vorbis comment joined with ", "
  std::string album;
};

// The tags of the file at path; all empty for a file without any, one that cannot be read,
// or a format that keeps none (WAV). The content decides the format, as for loading.
MusicTags ReadMusicTags(const std::string& path);
