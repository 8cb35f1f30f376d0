#include "engine/decoders/flac_tail_probe.h"

#include <algorithm>
#include <vector>

namespace {

// The longest frame header: sync and codes (4), a 7-byte coded number, 2 bytes of block size,
// 2 of sample rate, the CRC-8.
constexpr size_t kMaxHeaderBytes = 16;
// Room for what may follow the last frame (a tag) and for frame overhead beyond the samples.
constexpr int64_t kSlackBytes = 64 << 10;

// CRC-8 of frame headers: polynomial x^8 + x^2 + x + 1, initial value 0, most significant bit first.
uint8_t Crc8(const uint8_t* p, size_t n) {
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
  }
  return static_cast<uint8_t>(crc);
}

// CRC-16 of whole frames: polynomial x^16 + x^15 + x^2 + 1, initial value 0, MSB first.
uint16_t Crc16(const uint8_t* p, size_t n) {
  static const std::vector<uint16_t> table = [] {
    std::vector<uint16_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t crc = i << 8;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1;
      t[i] = static_cast<uint16_t>(crc);
    }
    return t;
  }();
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) crc = ((crc << 8) ^ table[((crc >> 8) ^ p[i]) & 0xFF]) & 0xFFFF;
  return static_cast<uint16_t>(crc);
}

// Samples per channel of the block size codes that carry no extra bytes; 0 for the others.
uint32_t BlockFramesOfCode(uint32_t code) {
  if (code == 1) return 192;
  if (code >= 2 && code <= 5) return 576u << (code - 2);
  if (code >= 8) return 256u << (code - 8);
  return 0;
}

// Sample rates of the codes that carry no extra bytes; 0 = from STREAMINFO.
constexpr uint32_t kRateOfCode[12] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
// Bits per sample of the size codes; 0 = from STREAMINFO, -1 reserved.
constexpr int kBitsOfCode[8] = {0, 8, 12, -1, 16, 20, 24, 32};

}  // namespace

std::optional<FlacTailProbe::Header> FlacTailProbe::ParseHeader(const uint8_t* p, size_t n) const {
  if (n < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return std::nullopt;
  const bool variable = (p[1] & 1) != 0;
  const uint32_t blockCode = p[2] >> 4, rateCode = p[2] & 0x0F;
  const uint32_t channelCode = p[3] >> 4, bitsCode = (p[3] >> 1) & 7;
  if (blockCode == 0 || rateCode == 15 || channelCode > 10 || kBitsOfCode[bitsCode] < 0 || (p[3] & 1)) return std::nullopt;

  // The coded number, UTF-8 style: a frame number (31 bits) or a sample number (36 bits).
  size_t at = 4;
  const uint8_t lead = p[at++];
  int extra;
  uint64_t number;
  if (lead < 0x80) extra = 0, number = lead;
  else if (lead >= 0xC0 && lead < 0xE0) extra = 1, number = lead & 0x1F;
  else if (lead >= 0xE0 && lead < 0xF0) extra = 2, number = lead & 0x0F;
  else if (lead >= 0xF0 && lead < 0xF8) extra = 3, number = lead & 0x07;
  else if (lead >= 0xF8 && lead < 0xFC) extra = 4, number = lead & 0x03;
  else if (lead >= 0xFC && lead < 0xFE) extra = 5, number = lead & 0x01;
  else if (lead == 0xFE) extra = 6, number = 0;
  else return std::nullopt;
  if (extra > (variable ? 6 : 5) || n < at + static_cast<size_t>(extra) + 5) return std::nullopt;
  for (int i = 0; i < extra; ++i) {
    const uint8_t b = p[at++];
    if ((b & 0xC0) != 0x80) return std::nullopt;
    number = (number << 6) | (b & 0x3F);
  }

  uint32_t blockFrames = BlockFramesOfCode(blockCode);
  if (blockCode == 6) blockFrames = p[at++] + 1u;
  if (blockCode == 7) blockFrames = ((p[at] << 8) | p[at + 1]) + 1u, at += 2;
  uint32_t rateHz = rateCode < 12 ? kRateOfCode[rateCode] : 0;
  if (rateCode == 12) rateHz = p[at++] * 1000u;
  if (rateCode == 13) rateHz = (p[at] << 8) | p[at + 1], at += 2;
  if (rateCode == 14) rateHz = ((p[at] << 8) | p[at + 1]) * 10u, at += 2;
  if (Crc8(p, at) != p[at]) return std::nullopt;

  // The frame must belong to this stream.
  const uint32_t channels = channelCode < 8 ? channelCode + 1 : 2;
  if (channels != info_.channels) return std::nullopt;
  if (kBitsOfCode[bitsCode] != 0 && static_cast<uint32_t>(kBitsOfCode[bitsCode]) != info_.bits) return std::nullopt;
  if (rateCode != 0 && rateHz != info_.sampleRateHz) return std::nullopt;
  if (info_.maxBlockFrames >= 16 && blockFrames > info_.maxBlockFrames) return std::nullopt;

  uint64_t firstSample = number;
  if (!variable) {
    // A frame number: every frame before the last holds the stream's one block size.
    if (info_.minBlockFrames != info_.maxBlockFrames || info_.maxBlockFrames == 0) return std::nullopt;
    firstSample = number * info_.maxBlockFrames;
  }
  return Header{firstSample + blockFrames, static_cast<uint32_t>(at + 1)};
}

int64_t FlacTailProbe::SearchBytes() const {
  if (info_.maxFrameBytes > 0) return int64_t{info_.maxFrameBytes} + kSlackBytes;
  // Unknown: the largest frame this stream's format allows, stored verbatim (a side channel
  // takes one bit more than the samples).
  const int64_t sampleBytes = (info_.bits + 1 + 7) / 8;
  const int64_t blockFrames = info_.maxBlockFrames ? info_.maxBlockFrames : 65536;
  return blockFrames * info_.channels * sampleBytes + kSlackBytes;
}

std::optional<uint64_t> FlacTailProbe::TotalSamples(IMvStream& stream, int64_t firstFrameByte) const {
  const int64_t size = stream.Size();
  if (firstFrameByte < 0 || size - firstFrameByte < 2) return std::nullopt;
  const int64_t start = std::max(firstFrameByte, size - SearchBytes());
  std::vector<uint8_t> tail(static_cast<size_t>(size - start));
  if (stream.Seek(start) != start || stream.Read(tail.data(), static_cast<int32_t>(tail.size())) != static_cast<int32_t>(tail.size()))
    return std::nullopt;

  const uint16_t storedCrc = static_cast<uint16_t>((tail[tail.size() - 2] << 8) | tail.back());
  std::optional<uint64_t> lastHeader;
  for (size_t i = tail.size() - 2; i-- > 0;) {
    if (tail[i] != 0xFF) continue;
    const std::optional<Header> h = ParseHeader(&tail[i], std::min(tail.size() - i, kMaxHeaderBytes));
    if (!h || i + h->bytes + 2 > tail.size()) continue;
    if (Crc16(&tail[i], tail.size() - i - 2) == storedCrc) return h->endSample;  // the last frame, whole
    if (!lastHeader) lastHeader = h->endSample;
  }
  return lastHeader;
}
