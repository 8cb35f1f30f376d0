#include "support/wav_writer.h"

#include <cstdio>
#include <cstring>

namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void PutChunk(std::vector<uint8_t>& b, const std::string& id, const std::vector<uint8_t>& body) {
  b.insert(b.end(), id.begin(), id.end());
  Put32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2) b.push_back(0);
}

}  // namespace

std::vector<uint8_t> MakeWav(const WavLayout& layout, const std::vector<uint8_t>& pcm) {
  std::vector<uint8_t> fmt;
  const uint16_t blockAlign = static_cast<uint16_t>(
      layout.blockAlignOverride >= 0 ? layout.blockAlignOverride : layout.channels * (layout.bits / 8));
  Put16(fmt, layout.formatTag);
  Put16(fmt, layout.channels);
  Put32(fmt, layout.sampleRate);
  Put32(fmt, layout.sampleRate * blockAlign);
  Put16(fmt, blockAlign);
  Put16(fmt, layout.bits);
  if (layout.formatTag == 0xFFFE) {
    Put16(fmt, 22);
    Put16(fmt, layout.validBits ? layout.validBits : layout.bits);
    Put32(fmt, layout.channelMask);
    // Sub-format GUID: the tag, then the fixed tail 00000000-0010-8000-00AA00389B71.
    Put16(fmt, layout.subFormat);
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), tail, tail + 14);
  }
  fmt.insert(fmt.end(), layout.fmtExtra.begin(), layout.fmtExtra.end());

  std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
  for (const auto& [id, chunk] : layout.chunksBeforeFmt) PutChunk(body, id, chunk);
  if (!layout.omitFmt) PutChunk(body, "fmt ", fmt);
  for (const auto& [id, chunk] : layout.chunksBefore) PutChunk(body, id, chunk);
  body.insert(body.end(), {'d', 'a', 't', 'a'});
  Put32(body, layout.overrideDataSize ? layout.dataSize : static_cast<uint32_t>(pcm.size()));
  body.insert(body.end(), pcm.begin(), pcm.end());
  if (pcm.size() % 2) body.push_back(0);
  for (const auto& [id, chunk] : layout.chunksAfter) PutChunk(body, id, chunk);

  std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
  Put32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

std::vector<uint8_t> Pcm16(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> b;
  b.reserve(samples.size() * 2);
  for (int16_t s : samples) Put16(b, static_cast<uint16_t>(s));
  return b;
}

std::vector<int16_t> TestPattern16(int64_t frames, int channels, uint32_t seed) {
  std::vector<int16_t> out(static_cast<size_t>(frames * channels));
  uint32_t x = seed ? seed : 1;
  for (auto& s : out) {
    x = x * 1664525u + 1013904223u;  // LCG: every value differs, so order errors show
    s = static_cast<int16_t>(x >> 16);
  }
  return out;
}

std::vector<uint8_t> Pcm24(const std::vector<int32_t>& samples) {
  std::vector<uint8_t> b;
  b.reserve(samples.size() * 3);
  for (int32_t s : samples) {
    const uint32_t v = static_cast<uint32_t>(s);
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v >> 16));
  }
  return b;
}

std::vector<uint8_t> Pcm32(const std::vector<int32_t>& samples) {
  std::vector<uint8_t> b;
  b.reserve(samples.size() * 4);
  for (int32_t s : samples) Put32(b, static_cast<uint32_t>(s));
  return b;
}

std::vector<uint8_t> PcmF32(const std::vector<float>& samples) {
  std::vector<uint8_t> b;
  b.reserve(samples.size() * 4);
  for (float f : samples) {
    uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    Put32(b, v);
  }
  return b;
}

std::vector<uint8_t> PcmF64(const std::vector<double>& samples) {
  std::vector<uint8_t> b;
  b.reserve(samples.size() * 8);
  for (double d : samples) {
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    Put32(b, static_cast<uint32_t>(v));
    Put32(b, static_cast<uint32_t>(v >> 32));
  }
  return b;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}
