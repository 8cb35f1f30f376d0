// FloatWavWriter: writes a RIFF WAVE file of interleaved stereo 32-bit float frames (format tag
// 3, an 18-byte fmt chunk and the `fact` chunk with the frame count that a non-PCM WAVE file
// carries) at 44100 Hz, streaming: the header goes first with zero sizes, the sizes are filled
// in by Close. RIFF sizes are 32-bit, so a file holds at most kMaxFrames frames.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class FloatWavWriter {
 public:
  static constexpr int32_t kChannels = 2;
  static constexpr int32_t kSampleRate = 44100;
  static constexpr int64_t kHeaderBytes = 58;  // RIFF 12, fmt 8 + 18, fact 8 + 4, data 8
  static constexpr int64_t kMaxFrames = (0xFFFFFFFFLL - (kHeaderBytes - 8)) / (kChannels * 4);

  FloatWavWriter() = default;
  ~FloatWavWriter();
  FloatWavWriter(const FloatWavWriter&) = delete;
  FloatWavWriter& operator=(const FloatWavWriter&) = delete;

  // Creates (or truncates) the file and writes the header for frames at rateHz; false with errno
  // set on failure.
  bool Open(const std::string& path, int32_t rateHz = kSampleRate);
  // Appends frames (frames * 2 floats); false on a write error or past kMaxFrames.
  bool Write(const float* samples, int64_t frames);
  // Fills in the sizes and closes; false on any error (also one of an earlier Write).
  bool Close();

  int64_t frames() const { return frames_; }

 private:
  static constexpr size_t kBufferBytes = 1 << 20;
  FILE* file_ = nullptr;
  std::vector<char> buffer_;  // file_'s buffer, from Open until the object goes (after any close)
  int64_t frames_ = 0;
  int32_t rate_ = kSampleRate;
  bool failed_ = false;
};
