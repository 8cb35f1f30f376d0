#include "engine/decoders/xm_module_check.h"

#include <array>
#include <vector>

#include "engine/decoders/le_reader.h"

namespace {

// Packed pattern entries: bytes that follow the flag byte, by its low five bits.
constexpr uint8_t kPackedBytes[32] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                      1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5};
constexpr uint32_t kMaxSamplesPerInstrument = 16;

// The file header up to the order table.
struct XmHeader {
  static constexpr size_t kBytes = 80;
  static constexpr int64_t kSizeFieldAt = 60;  // the header size counts from here
  uint8_t marker;
  uint16_t version;
  uint32_t headerSize;
  uint16_t orderCount, channelCount, patternCount, instrumentCount;
  uint16_t initialSpeed, initialTempo;

  bool Read(ModuleScan& scan) {
    std::array<uint8_t, kBytes> bytes;
    if (!scan.Read(0, bytes)) return false;
    LeReader r(bytes);
    const bool magic = r.Matches("Extended Module: ");
    r.Skip(20);  // module name
    marker = r.U8();
    r.Skip(20);  // tracker name
    version = r.U16();
    headerSize = r.U32();
    orderCount = r.U16();
    r.Skip(2);  // restart position
    channelCount = r.U16();
    patternCount = r.U16();
    instrumentCount = r.U16();
    r.Skip(2);  // flags
    initialSpeed = r.U16();
    initialTempo = r.U16();
    return magic && r.ok();
  }
};

struct XmPatternHeader {
  static constexpr size_t kBytes = 9;
  uint32_t headerLength;
  uint8_t packing;
  uint16_t rowCount, packedBytes;

  bool Read(ModuleScan& scan, int64_t at) {
    std::array<uint8_t, kBytes> bytes;
    if (!scan.Read(at, bytes)) return false;
    LeReader r(bytes);
    headerLength = r.U32();
    packing = r.U8();
    rowCount = r.U16();
    packedBytes = r.U16();
    return r.ok();
  }
};

// An instrument header: its size and sample count, and with samples, the sample header size
// and the auto-vibrato waveform.
struct XmInstrumentHeader {
  static constexpr uint32_t kBytes = 29;            // without samples
  static constexpr uint32_t kBytesWithSamples = 243;  // read by the reader when there are samples
  static constexpr uint32_t kSampleHeaderBytes = 40;
  uint32_t size;
  uint16_t sampleCount;
  uint32_t sampleHeaderSize = 0;
  uint8_t vibratoType = 0;

  bool Read(ModuleScan& scan, int64_t at) {
    // Through the vibrato type; an instrument without samples may end the file after kBytes.
    std::array<uint8_t, 236> bytes;
    size_t have = bytes.size();
    if (!scan.Read(at, bytes)) have = scan.Read(at, std::span<uint8_t>(bytes.data(), kBytes)) ? kBytes : 0;
    LeReader r(std::span<const uint8_t>(bytes.data(), have));
    size = r.U32();
    r.Skip(22 + 1);  // name, type
    sampleCount = r.U16();
    if (!r.ok() || sampleCount == 0 || sampleCount > kMaxSamplesPerInstrument) return r.ok();
    sampleHeaderSize = r.U32();
    r.Skip(235 - 33);  // sample numbers, envelopes, vibrato
    vibratoType = r.U8();
    return r.ok();
  }
};

struct XmSampleHeader {
  uint32_t length, loopStart, loopLength;
  uint8_t type;

  bool Read(ModuleScan& scan, int64_t at) {
    std::array<uint8_t, 15> bytes;  // through the type
    if (!scan.Read(at, bytes)) return false;
    LeReader r(bytes);
    length = r.U32();
    loopStart = r.U32();
    loopLength = r.U32();
    r.Skip(2);  // volume, finetune
    type = r.U8();
    return r.ok();
  }
};

bool ValidateHeader(const XmHeader& h) {
  if (h.marker != 0x1A || h.version != 0x0104 || h.headerSize != 0x114) return false;
  // The player keeps both in a byte: it divides by the tempo, and a speed of 0 never ends.
  if ((h.initialTempo & 0xFF) == 0 || (h.initialSpeed != 0 && (h.initialSpeed & 0xFF) == 0)) return false;
  return h.orderCount != 0 && h.orderCount <= 256 && h.patternCount <= 256 && h.instrumentCount <= 128 &&
         h.channelCount <= 64;
}

// Walks one pattern's packed entries: every entry ends within the data and the rows add up.
bool CheckPattern(ModuleScan& scan, int64_t& pos, uint32_t channels, std::vector<uint8_t>& buffer) {
  XmPatternHeader p;
  if (!p.Read(scan, pos) || p.headerLength != XmPatternHeader::kBytes || p.packing != 0) return false;
  pos += XmPatternHeader::kBytes;
  const uint32_t packed = p.packedBytes;
  if (packed == 0) return true;
  if (packed > 1280 * channels || pos + packed > scan.size() || !scan.Fetch(pos, packed, buffer)) return false;
  uint32_t at = 0, channel = 0, rowCount = 0;
  int64_t entries = 0;
  while (at < packed) {
    const uint8_t b = buffer[at];
    const uint32_t bytes = (b & 0x80) ? 1u + kPackedBytes[b & 31] : 5u;
    if (at + bytes > packed) return false;  // an entry runs past the pattern's data
    ++entries;
    if (++channel >= channels) {
      channel = 0;
      ++rowCount;
      ++entries;
    }
    at += bytes;
  }
  if (rowCount != p.rowCount || !scan.AddMemory(entries * kModuleEntryBytes)) return false;
  pos += packed;
  return true;
}

// Where a sample's data lies in the file.
struct SampleData {
  int64_t read;   // bytes read into memory
  int64_t total;  // bytes the sample occupies in the file
};

SampleData DataOf(const XmSampleHeader& s) {
  int64_t length = s.length, loopStart = s.loopStart, loopEnd = int64_t{s.loopStart} + s.loopLength;
  int shift = 0;
  if (s.type & 16) ++shift;  // 16-bit
  if (s.type & 32) ++shift;  // stereo
  length >>= shift;
  loopStart >>= shift;
  loopEnd >>= shift;
  bool loop = static_cast<uint32_t>(loopStart) < static_cast<uint32_t>(loopEnd) && (s.type & 3);
  if (length > 0 && (static_cast<uint32_t>(loopEnd) > static_cast<uint32_t>(length) ||
                     static_cast<uint32_t>(loopStart) >= static_cast<uint32_t>(loopEnd)))
    loop = false;
  if (length > 0 && loop && loopEnd < length) length = loopEnd;  // the tail is skipped
  return {length > 0 ? (length << shift) : 0, s.length};
}

// One instrument, its sample headers and their data.
bool CheckInstrument(ModuleScan& scan, int64_t& pos) {
  XmInstrumentHeader h;
  if (!h.Read(scan, pos) || h.sampleCount > kMaxSamplesPerInstrument) return false;
  uint32_t headerRead = XmInstrumentHeader::kBytes;
  if (h.sampleCount > 0) {
    if (h.sampleHeaderSize != XmInstrumentHeader::kSampleHeaderBytes) return false;
    headerRead = XmInstrumentHeader::kBytesWithSamples;
    // The reader refuses an auto-vibrato waveform past the four there are, and leaks what
    // it had allocated (found by fuzzing).
    if (h.vibratoType > 3) return false;
  }
  // The reader reads that much and then skips the rest of the declared size; a smaller
  // size would make it step backwards, in front of the data it was given.
  if (h.size < headerRead || pos + h.size > scan.size()) return false;
  pos += h.size;

  SampleData data[kMaxSamplesPerInstrument];
  for (uint32_t s = 0; s < h.sampleCount; ++s) {
    XmSampleHeader sample;
    if (!sample.Read(scan, pos)) return false;
    pos += XmInstrumentHeader::kSampleHeaderBytes;
    data[s] = DataOf(sample);
  }
  for (uint32_t s = 0; s < h.sampleCount; ++s) {
    if (pos + data[s].read > scan.size() || !scan.AddMemory(data[s].read)) return false;
    pos += data[s].total;
  }
  return true;
}

}  // namespace

bool CheckXmModule(ModuleScan& scan) {
  XmHeader h;
  if (!h.Read(scan)) return false;  // not an XM module
  if (!ValidateHeader(h)) return scan.Refuse("damaged header");
  int64_t pos = XmHeader::kSizeFieldAt + h.headerSize;
  std::vector<uint8_t> buffer;
  for (uint32_t i = 0; i < h.patternCount; ++i)
    if (!CheckPattern(scan, pos, h.channelCount, buffer)) return scan.Refuse("damaged pattern data");
  for (uint32_t i = 0; i < h.instrumentCount; ++i)
    if (!CheckInstrument(scan, pos)) return scan.Refuse("damaged instrument data");
  return true;
}
