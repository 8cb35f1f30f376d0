// A block of PCM owned by the platform: `length` frames at `hertz` in one of six formats.
// Engine sounds made from a sample read its data in place, so whoever holds the sound keeps
// the sample alive.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum TAudioFormat : int32_t {
  kFormatMono8 = 1,
  kFormatMono16 = 2,      // little-endian
  kFormatMono16BE = 3,
  kFormatStereo8 = 4,
  kFormatStereo16 = 5,    // little-endian
  kFormatStereo16BE = 6,
};

class TAudioSample;
using TAudioSamplePtr = std::shared_ptr<TAudioSample>;

class TAudioSample {
 public:
  // Engine sounds take their length in bytes as a 32-bit int; larger samples are refused.
  static constexpr int64_t kMaxBytes = 0x7FFFFFFF;

  // A zero-filled sample, or null for a format outside 1..6, a negative length, a size over
  // kMaxBytes or a failed allocation.
  static TAudioSamplePtr Create(int64_t length, int32_t hertz, int32_t format);
  // 1, 2, 2, 2, 4, 4 for formats 1..6; 0 otherwise.
  static int32_t BytesPerFrame(int32_t format);
  // 1 for formats 1..3, 2 for 4..6; 0 otherwise.
  static int32_t Channels(int32_t format);

  int64_t Bytes() const { return static_cast<int64_t>(data_.size()); }

  uint8_t* samples = nullptr;  // points into the sample's own storage
  int64_t length = 0;          // frames
  int32_t hertz = 0;
  int32_t format = 0;

 private:
  std::vector<uint8_t> data_;
};

TAudioSamplePtr CreateAudioSample(int64_t length, int32_t hertz, int32_t format);

// The platform's sound loading: a url becomes a sample through the installed loader (the
// engine installs one at start-up). Without a loader every url answers null.
using TAudioSampleLoader = std::function<TAudioSamplePtr(const std::string& url)>;
void SetAudioSampleLoader(TAudioSampleLoader loader);
TAudioSamplePtr LoadAudioSample(const std::string& url);
