// StoredFormat: what a music file holds, as opposed to the PCM its source delivers (a 24-bit
// 6-channel FLAC is delivered as stereo float): its codec, its channels, its bit depth and its
// rate. For display (--info); playback never reads it. A value type, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StoredFormat {
  std::string container;     // "WAV", "AIFF", "Ogg", "MP3", ...; "" when the format's name says it
  std::string codec;         // "PCM", "A-law", "FLAC", "Vorbis", "WavPack", "IT", ...; "" unknown
  int32_t channels = 0;      // channels stored in the file (a module: its pattern channels)
  int32_t bits = 0;          // bits per stored sample; 0 where the codec has none (lossy, modules)
  int32_t sampleRateHz = 0;  // the file's own rate (a module: the rate it is rendered at)
  // A file whose rate or channel count changes part-way (format_parts.h): each part's, in order;
  // empty otherwise.
  std::vector<int32_t> partRatesHz;
  std::vector<int32_t> partChannels;
  // A module of several songs, which play one after the other: each one's name and length.
  struct Subsong {
    std::string name;
    int64_t milliseconds = 0;
  };
  std::vector<Subsong> subsongs;
};
