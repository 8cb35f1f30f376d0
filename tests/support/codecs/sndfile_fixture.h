// Test fixture: files of the containers libsndfile writes (WAV with A-law, µ-law, IMA and MS
// ADPCM, Wave64, AIFF, AIFF-C, CAF), made in memory with libsndfile's own writer, and a straight
// reference decode with libsndfile to compare our source against.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SndfileEncoding {
  int format = 0;  // libsndfile's SF_FORMAT_* container | codec
  int channels = 2;
  int sampleRate = 44100;
  int64_t frames = 44100;
  uint32_t seed = 1;
  // Text chunks libsndfile writes: {SF_STR_TITLE, "..."}, ...
  std::vector<std::pair<int, std::string>> strings;
};

// The whole file; empty if libsndfile refused the settings. The signal is TestPattern16's,
// widened for the 24 and 32-bit codecs and scaled to +-1 for float.
std::vector<uint8_t> EncodeSndfile(const SndfileEncoding& encoding);

struct SndfileReference {
  bool ok = false;  // libsndfile opened the bytes
  int channels = 0;
  int sampleRate = 0;
  int format = 0;
  int64_t frames = 0;  // what libsndfile says the file holds
  // Every frame sf_readf_* delivered, in the one form the codec is read in: shorts for codecs
  // of up to 16 bits, ints (left-justified) for 24 and 32-bit PCM, floats for float files.
  std::vector<int16_t> shorts;
  std::vector<int32_t> ints;
  std::vector<float> floats;
};

SndfileReference DecodeSndfileReference(const std::vector<uint8_t>& file);
