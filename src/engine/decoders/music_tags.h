// What a music file says about itself, for display: Vorbis comments of FLAC, Ogg Vorbis and
// Opus files, ID3v2 (else ID3v1) tags of MP3 files, APEv2 tags of WavPack files, the text
// chunks libsndfile reads from WAV, AIFF, Wave64 and CAF files, what libavformat reads from the
// files the FFmpeg row plays (MP4 atoms, APE tags, WMA attributes), and a tracker module's title
// (and artist, where its format keeps one). Read-only and apart from playback: it reads the
// file again and leaves every decoder alone. Any thread.
#pragma once

#include <string>

struct MusicTags {
  std::string title;   // empty when the file names none
  std::string artist;  // several artists of a Vorbis comment joined with ", "
  std::string album;
  std::string track;   // the track number as the file writes it ("3", "3/12")
};

// The tags of the file at path; all empty for a file without any, one that cannot be read,
// or a format that keeps none. The content decides the format, as for loading.
MusicTags ReadMusicTags(const std::string& path);
