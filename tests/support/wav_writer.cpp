/*
 * Builds WAVE file images in memory for decoder tests and writes them to disk. MakeWav encodes the
 * format chunk body first, then appends chunks after "WAVE" in a fixed order, leaving a zeroed
 * ds64 placeholder for the wide forms unless that is omitted. The placeholder is overwritten only
 * after the whole body exists, since ds64 holds the body's total size.
 */
#include "support/wav_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Writes the low 16 bits of v, low byte first; Put32 and Put64 build on it, low half first.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Put64(std::vector<uint8_t>& b, uint64_t v) {
  Put32(b, static_cast<uint32_t>(v));
  Put32(b, static_cast<uint32_t>(v >> 32));
}
// Writes id, size and body, then one zero pad byte after an odd-sized body; the size field
// excludes the pad. With sizeInTable the size reads 0xFFFFFFFF, leaving the real size to the ds64
// table.
void PutChunk(std::vector<uint8_t>& b, const std::string& id, const std::vector<uint8_t>& body,
              bool sizeInTable = false) {
  b.insert(b.end(), id.begin(), id.end());
  Put32(b, sizeInTable ? 0xFFFFFFFFu : static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2) b.push_back(0);
}
bool Listed(const WavLayout& layout, const std::string& id) {
  for (const std::string& t : layout.ds64Table)
    if (t == id) return true;
  return false;
}

}  // namespace

std::vector<uint8_t> MakeWav(const WavLayout& layout, const std::vector<uint8_t>& pcm) {
  std::vector<uint8_t> fmt;
  // With the defaults this is 2 channels × 16/8 bytes = 4.
  const uint16_t blockAlign = static_cast<uint16_t>(
      layout.blockAlignOverride >= 0 ? layout.blockAlignOverride : layout.channels * (layout.bits / 8));
  Put16(fmt, layout.formatTag);
  Put16(fmt, layout.channels);
  Put32(fmt, layout.sampleRate);
  Put32(fmt, layout.sampleRate * blockAlign);
  Put16(fmt, blockAlign);
  Put16(fmt, layout.bits);
  if (layout.formatTag == 0xFFFE) {
    // Extension size 22 = valid bits (2) + channel mask (4) + 16-byte sub-format GUID.
    Put16(fmt, 22);
    Put16(fmt, layout.validBits ? layout.validBits : layout.bits);
    Put32(fmt, layout.channelMask);
    // Sub-format GUID: the tag, then the fixed tail 00000000-0010-8000-00AA00389B71.
    Put16(fmt, layout.subFormat);
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), tail, tail + 14);
  }
  fmt.insert(fmt.end(), layout.fmtExtra.begin(), layout.fmtExtra.end());

  const bool wide = layout.form != "RIFF";
  std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
  size_t ds64At = 0;
  if (wide && !layout.omitDs64) {
    // This is the offset of the ds64 body: 4 bytes of "WAVE" plus 8 of id and size = 12, so zero
    // means no ds64. The body is 28 bytes of fixed fields plus 12 per table entry.
    ds64At = body.size() + 8;
    PutChunk(body, "ds64", std::vector<uint8_t>(28 + 12 * layout.ds64Table.size(), 0));
  }
  for (const auto& [id, chunk] : layout.chunksBeforeFmt) PutChunk(body, id, chunk, Listed(layout, id));
  if (!layout.omitFmt) PutChunk(body, "fmt ", fmt);
  for (const auto& [id, chunk] : layout.chunksBefore) PutChunk(body, id, chunk, Listed(layout, id));
  body.insert(body.end(), {'d', 'a', 't', 'a'});
  // In the wide forms the data size is always 0xFFFFFFFF, so overrideDataSize has no effect there.
  if (wide) Put32(body, 0xFFFFFFFFu);
  else Put32(body, layout.overrideDataSize ? layout.dataSize : static_cast<uint32_t>(pcm.size()));
  body.insert(body.end(), pcm.begin(), pcm.end());
  if (pcm.size() % 2) body.push_back(0);
  for (const auto& [id, chunk] : layout.chunksAfter) PutChunk(body, id, chunk);

  if (ds64At) {
    // RIFF size, data size, sample count, table length, then (id, size) per listed chunk.
    std::vector<uint8_t> ds64;
    // body.size() counts "WAVE" and every chunk, matching the 32-bit size written at the end for
    // plain RIFF.
    Put64(ds64, body.size());
    Put64(ds64, layout.wideDataSize ? layout.wideDataSize : pcm.size());
    // This is the frame count; a zero block alignment writes 0 instead of dividing by zero.
    Put64(ds64, blockAlign ? pcm.size() / blockAlign : 0);
    Put32(ds64, static_cast<uint32_t>(layout.ds64Table.size()));
    for (const std::string& id : layout.ds64Table) {
      ds64.insert(ds64.end(), id.begin(), id.end());
      uint64_t bytes = 0;
      // Searches both lists that come before "data"; the last match wins, and a name found in
      // neither gets size 0.
      for (const auto* list : {&layout.chunksBeforeFmt, &layout.chunksBefore})
        for (const auto& [cid, chunk] : *list)
          if (cid == id) bytes = chunk.size();
      Put64(ds64, bytes);
    }
    std::copy(ds64.begin(), ds64.end(), body.begin() + static_cast<long>(ds64At));
  }
  std::vector<uint8_t> file(layout.form.begin(), layout.form.end());
  Put32(file, wide ? 0xFFFFFFFFu : static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// The cast keeps the two's complement bits, so -1 becomes FF FF.
std::vector<uint8_t> Pcm16(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> b;
  b.reserve(samples.size() * 2);
  for (int16_t s : samples) Put16(b, static_cast<uint16_t>(s));
  return b;
}

std::vector<int16_t> TestPattern16(int64_t frames, int channels, uint32_t seed) {
  std::vector<int16_t> out(static_cast<size_t>(frames * channels));
  // A zero seed is replaced by 1, and each sample takes the high 16 bits of the state.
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
    // Copies the float's bit pattern, then writes it low byte first.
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
  // Empty input skips fwrite; the fclose result counts too, since buffered writes can fail there.
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}
