// Test fixture: a music source over PCM bytes in memory that behaves like a file decoder. It
// delivers its bytes in order; at the end of its data it rewinds to position 0 and either goes
// on (loop mode non-zero) or sets status 0 and returns what it has; it delivers nothing while
// its status is 0 and ignores the rate step. Counts its fills; can deliver short fills.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/decoders/mv_music.h"
#include "engine/decoders/mv_stream.h"

class TestSource final : public IMvMusic {
 public:
  // Reference count 0, status 1, seekable, length = pcm.size().
  static TestSource* Create(std::vector<uint8_t> pcm, int32_t channels, int32_t bits, int32_t sampleRate);

  int32_t FillBuffer(uint8_t* buffer, int32_t bytes) override;
  // Unit 0 bytes (truncated to frames), 1 frames, others frame 0; status 1.
  int64_t Seek(int64_t target, int32_t unit) override;

  std::atomic<int32_t> fills{0};       // FillBuffer calls
  std::atomic<int64_t> bytesAsked{0};  // sum of the requests
  std::atomic<int32_t> maxFill{0};     // > 0: deliver at most this many bytes per call
  MvStreamPtr ownedStream;             // freed with the source (for loaders)

 private:
  TestSource() = default;
  ~TestSource() override;
  std::vector<uint8_t> pcm_;
};

// 16-bit interleaved samples as little-endian bytes (same as Pcm16 in wav_writer.h).
std::vector<uint8_t> SamplesToBytes(const std::vector<int16_t>& samples);
