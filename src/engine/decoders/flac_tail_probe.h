// FlacTailProbe: learns the length of a FLAC stream whose STREAMINFO leaves the total sample
// count at 0 (what an encoder writes when it cannot seek back: a pipe, a live recording). The
// last frame's header carries the number of its first sample, so the length is that number
// plus the frame's block size: the probe looks for the last frame header near the end of the
// file instead of decoding the whole stream.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/decoders/mv_stream.h"

class FlacTailProbe {
 public:
  // The STREAMINFO fields a frame header is checked against; 0 where the stream left one open.
  struct StreamInfo {
    uint32_t minBlockFrames = 0;
    uint32_t maxBlockFrames = 0;
    uint32_t maxFrameBytes = 0;
    uint32_t sampleRateHz = 0;
    uint32_t channels = 0;
    uint32_t bits = 0;
  };

  explicit FlacTailProbe(const StreamInfo& info) : info_(info) {}

  // The stream's length in samples per channel, from the last frame header found between
  // firstFrameByte and the end of the stream, or nothing when no header there passes its
  // checks (a damaged or foreign tail). A header counts when its CRC-8 matches and its fields
  // agree with STREAMINFO; of those, the first from the end whose frame runs to the end of the
  // stream with a matching CRC-16 is taken, else the last one (data after the last frame).
  // Leaves the stream's position anywhere.
  std::optional<uint64_t> TotalSamples(IMvStream& stream, int64_t firstFrameByte) const;

  // A frame header that passed the checks: the stream's samples up to the end of its frame, and
  // its size in bytes.
  struct Header {
    uint64_t endSample = 0;
    uint32_t bytes = 0;
  };
  // Parses the frame header at p (n bytes available) and checks it.
  std::optional<Header> ParseHeader(const uint8_t* p, size_t n) const;

 private:
  // Bytes before the end of the stream in which the last frame's header must lie.
  int64_t SearchBytes() const;

  StreamInfo info_;
};
