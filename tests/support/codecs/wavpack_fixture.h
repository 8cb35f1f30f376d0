// Test fixture: WavPack files made in memory with libwavpack's encoder (lossless, or hybrid
// with its correction file), and a straight reference decode with libwavpack.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct WavPackEncoding {
  int channels = 2;
  int bytesPerSample = 2;  // 1 to 4; 4 with isFloat: 32-bit float
  bool isFloat = false;
  int sampleRate = 44100;
  int64_t frames = 44100;
  int32_t blockFrames = 0;  // frames per WavPack block; 0: the encoder's choice
  bool hybrid = false;      // lossy .wv plus a .wvc correction file
  float hybridBitsPerSample = 3.0f;
  uint32_t seed = 1;
  std::vector<std::pair<std::string, std::string>> tags;  // APEv2 items ("Title", ...)
  std::vector<uint8_t> md5;  // 16 bytes stored as the file's MD5 (any, right or wrong); empty: none
};

struct WavPackFile {
  std::vector<uint8_t> wv;
  std::vector<uint8_t> wvc;  // hybrid only
};

// The interleaved samples the encoder is given (right-justified ints; float bits for float).
std::vector<int32_t> WavPackTestSignal(const WavPackEncoding& encoding);
// Empty wv if the encoder refused the settings.
WavPackFile EncodeWavPack(const WavPackEncoding& encoding);

struct WavPackReference {
  bool ok = false;  // libwavpack opened the bytes
  int channels = 0;
  int bytesPerSample = 0;
  bool isFloat = false;
  int64_t frames = 0;            // the sample count in the header (-1 unknown)
  std::vector<int32_t> samples;  // every frame WavpackUnpackSamples delivered, interleaved
};

// The .wv alone, or with its correction file when wvc is not empty.
WavPackReference DecodeWavPackReference(const std::vector<uint8_t>& wv, const std::vector<uint8_t>& wvc = {});
