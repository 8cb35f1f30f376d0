// Test fixture: writes RIFF WAVE files in memory or on disk, including the unusual layouts
// the decoder must cope with (extra chunks, odd sizes, float and extensible formats).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WavLayout {
  uint16_t formatTag = 1;  // 1 PCM, 3 float, 0xFFFE extensible
  uint16_t channels = 2;
  uint32_t sampleRate = 44100;
  uint16_t bits = 16;
  uint16_t subFormat = 1;  // for 0xFFFE: the sub-format's tag
  uint32_t channelMask = 0;
  // Chunks (id + body) written between "fmt " and "data", and after "data".
  std::vector<std::pair<std::string, std::vector<uint8_t>>> chunksBefore;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> chunksAfter;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> chunksBeforeFmt;
  bool overrideDataSize = false;
  uint32_t dataSize = 0;  // used when overrideDataSize
  int32_t blockAlignOverride = -1;  // >= 0: written instead of channels * bits / 8
  uint16_t validBits = 0;           // extensible only; 0: same as bits
  // Bytes appended to the format chunk body (e.g. {0, 0} for an 18-byte chunk with cbSize 0).
  std::vector<uint8_t> fmtExtra;
  bool omitFmt = false;  // no "fmt " chunk at all
  // "RF64" or "BW64": the 64-bit layout. The RIFF and data sizes say 0xFFFFFFFF, and a "ds64"
  // chunk right after "WAVE" holds the real ones; chunks named in ds64Table (always written
  // with size 0xFFFFFFFF) get their real size from its table.
  std::string form = "RIFF";
  std::vector<std::string> ds64Table;
  bool omitDs64 = false;
  uint64_t wideDataSize = 0;  // written to ds64 instead of the PCM's size when non-zero
};

// The whole file: "RIFF" size "WAVE", chunks, with pad bytes after odd-sized chunks.
std::vector<uint8_t> MakeWav(const WavLayout& layout, const std::vector<uint8_t>& pcm);
// Interleaved samples as little-endian bytes of each stored width.
std::vector<uint8_t> Pcm16(const std::vector<int16_t>& samples);
std::vector<uint8_t> Pcm24(const std::vector<int32_t>& samples);  // low 24 bits of each value
std::vector<uint8_t> Pcm32(const std::vector<int32_t>& samples);
std::vector<uint8_t> PcmF32(const std::vector<float>& samples);
std::vector<uint8_t> PcmF64(const std::vector<double>& samples);
// A deterministic 16-bit stereo ramp/noise pattern of `frames` frames.
std::vector<int16_t> TestPattern16(int64_t frames, int channels, uint32_t seed = 1);

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
