// MpegAudioProbe: frame header parsing and the chain check.
#include "engine/decoders/mpeg_audio_probe.h"

#include <cstring>
#include <vector>

namespace {

// kbit/s by [MPEG-1 ? 0 : 1][layer - 1][index]; index 0 (free format) and 15 are refused.
constexpr int16_t kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
constexpr int32_t kRatesMpeg1[3] = {44100, 48000, 32000};

// The bytes read for the chain: enough for kChainWithoutTag frames of the largest kind
// (layer II at 384 kbit/s and 32 kHz is 1728 bytes; MPEG-2.5 layer III can reach 2880).
constexpr int32_t kWindowBytes = 16384;

bool SameStream(const MpegAudioProbe::Header& a, const MpegAudioProbe::Header& b) {
  return a.version == b.version && a.layer == b.layer && a.sampleRateHz == b.sampleRateHz;
}

// A trailing tag where the frames end: ID3v1 ("TAG") or APEv2 ("APETAGEX").
bool TagAt(const uint8_t* p, int64_t left) {
  return (left >= 3 && std::memcmp(p, "TAG", 3) == 0) || (left >= 8 && std::memcmp(p, "APETAGEX", 8) == 0);
}

// Counts consecutive headers from `start` in window (which holds the stream from offset
// `windowStart`, `fileEnd` bytes in all); true when `need` of them chain, or fewer run to the
// end of the data or to a trailing tag.
bool Chains(const std::vector<uint8_t>& window, int64_t windowStart, int64_t start, int64_t fileEnd, int need) {
  int64_t at = start;
  std::optional<MpegAudioProbe::Header> first;
  for (int count = 0; count < need; ++count) {
    const int64_t local = at - windowStart;
    if (count >= 2 && (at == fileEnd || (local >= 0 && local < static_cast<int64_t>(window.size()) &&
                                         TagAt(window.data() + local, static_cast<int64_t>(window.size()) - local)))) {
      return true;
    }
    if (local < 0 || local + 4 > static_cast<int64_t>(window.size())) return false;
    const std::optional<MpegAudioProbe::Header> h = MpegAudioProbe::Parse(window.data() + local);
    if (!h || (first && !SameStream(*first, *h))) return false;
    if (!first) first = h;
    at += h->frameBytes;
  }
  return at <= fileEnd;
}

}  // namespace

std::optional<MpegAudioProbe::Header> MpegAudioProbe::Parse(const uint8_t* b) {
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
  const int versionBits = (b[1] >> 3) & 3;  // 0 2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
  const int layerBits = (b[1] >> 1) & 3;    // 0 reserved, 1 III, 2 II, 3 I
  const int bitrateIndex = b[2] >> 4;
  const int rateIndex = (b[2] >> 2) & 3;
  const int padding = (b[2] >> 1) & 1;
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
    return std::nullopt;
  }
  if ((b[3] & 3) == 2) return std::nullopt;  // reserved emphasis
  Header h;
  h.version = versionBits == 3 ? 10 : versionBits == 2 ? 20 : 25;
  h.layer = 4 - layerBits;
  h.sampleRateHz = kRatesMpeg1[rateIndex] / (h.version == 10 ? 1 : h.version == 20 ? 2 : 4);
  h.channels = (b[3] >> 6) == 3 ? 1 : 2;
  const int32_t bitsPerSecond = kBitrates[h.version == 10 ? 0 : 1][h.layer - 1][bitrateIndex] * 1000;
  if (h.layer == 1) {
    h.frameBytes = (12 * bitsPerSecond / h.sampleRateHz + padding) * 4;
  } else {
    // Layer III of MPEG-2 and 2.5 carries half the samples per frame (576).
    const int32_t factor = h.layer == 3 && h.version != 10 ? 72 : 144;
    h.frameBytes = factor * bitsPerSecond / h.sampleRateHz + padding;
  }
  if (h.frameBytes < 8) return std::nullopt;
  return h;
}

std::optional<int64_t> MpegAudioProbe::FirstFrame(IMvStream& stream) {
  const int64_t fileEnd = stream.Size();
  if (fileEnd < 4) return std::nullopt;
  stream.Seek(0);
  uint8_t head[10] = {};
  if (stream.Read(head, 10) < 4) return std::nullopt;

  int64_t start = 0;
  int need = kChainWithoutTag;
  int64_t gap = 0;  // bytes after the tag in which the first frame may start
  if (std::memcmp(head, "ID3", 3) == 0) {
    // ID3v2: version below 0xFF, a synchsafe size (no byte with its top bit set).
    if (head[3] == 0xFF || head[4] == 0xFF || ((head[6] | head[7] | head[8] | head[9]) & 0x80)) return std::nullopt;
    const int64_t size = (int64_t{head[6]} << 21) | (int64_t{head[7]} << 14) | (int64_t{head[8]} << 7) | head[9];
    start = 10 + size + ((head[5] & 0x10) ? 10 : 0);
    need = kChainAfterTag;
    gap = kMaxGapAfterTag;
  }
  if (start >= fileEnd) return std::nullopt;

  std::vector<uint8_t> window(static_cast<size_t>(std::min<int64_t>(kWindowBytes + gap, fileEnd - start)));
  stream.Seek(start);
  const int32_t got = stream.Read(window.data(), static_cast<int32_t>(window.size()));
  if (got < 4) return std::nullopt;
  window.resize(static_cast<size_t>(got));
  for (int64_t skip = 0; skip <= gap && skip + 4 <= got; ++skip) {
    if (Chains(window, start, start + skip, fileEnd, need)) return start + skip;
  }
  return std::nullopt;
}
