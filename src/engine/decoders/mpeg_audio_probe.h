// MpegAudioProbe: tells MPEG audio (MP3, and MP2/MP1 which the same decoder plays) from other
// content before the decoder sees it. MPEG audio has no file magic, only a 12-bit frame sync,
// which random data and other formats contain often enough; a decoder that hunts for sync
// would claim almost anything. So content counts as MPEG audio only when an ID3v2 tag is
// followed by a frame header, or when the file starts with a chain of valid frame headers,
// each where the previous frame's length says it must be, all of one version, layer and rate.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/decoders/mv_stream.h"

class MpegAudioProbe {
 public:
  // The fields of one 4-byte frame header that the probe checks and chains on.
  struct Header {
    int32_t version = 0;  // 10 MPEG-1, 20 MPEG-2, 25 MPEG-2.5
    int32_t layer = 0;    // 1..3
    int32_t sampleRateHz = 0;
    int32_t channels = 0;    // 1 or 2
    int32_t frameBytes = 0;  // the whole frame, header included
  };

  // A valid header in bytes[0..3]; nothing for reserved fields, free format or a bad sync.
  static std::optional<Header> Parse(const uint8_t* bytes);

  // The byte offset of the first frame when the stream holds MPEG audio as above; nothing
  // otherwise. Reads from offset 0 and leaves the stream at an unspecified position.
  static std::optional<int64_t> FirstFrame(IMvStream& stream);

  // Consecutive headers a stream without an ID3v2 tag must start with (fewer only when the
  // frames run exactly to the end of the data or to a trailing tag).
  static constexpr int kChainWithoutTag = 4;
  // With an ID3v2 tag in front: the frames after it (the tag is a signature of its own).
  static constexpr int kChainAfterTag = 2;
  // Padding some taggers leave between the tag's declared end and the first frame.
  static constexpr int32_t kMaxGapAfterTag = 4096;
};
