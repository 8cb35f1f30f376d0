#include "engine/decoders/it_module_check.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/decoders/le_reader.h"

namespace {

// DUMB turns a voice's rate into a 16.16 fixed-point step held in an int; a step that does not
// fit makes its resampler loop for ever. The highest note, an arpeggio and IT's pitch envelope
// multiply a sample's base rate by up to about 460, so the base rate is kept where that still
// fits at 44.1 kHz (trackers themselves stay far below: IT's own limit is 9999999 Hz, real
// samples use at most a few hundred kHz).
constexpr uint32_t kMaxC5Speed = 3000000;
// Unpacking compressed samples runs value by value: keep it well under the loading time.
constexpr int64_t kMaxCompressedBytes = 64ll << 20;

// Sample flags.
constexpr uint32_t kSampleExists = 1;
constexpr uint32_t kSample16Bit = 2;
constexpr uint32_t kSampleStereo = 4;
constexpr uint32_t kSampleCompressed = 8;
constexpr uint32_t kSampleLoop = 16;
constexpr uint32_t kSampleSusLoop = 32;

// Header flags and special bits.
constexpr uint32_t kFlagInstruments = 4;
constexpr uint32_t kSpecialMessage = 1;
constexpr uint32_t kSpecialMidiMacros = 8;

// Pattern data: bytes that follow a mask, by its low four bits.
constexpr uint8_t kMaskBytes[16] = {0, 1, 1, 2, 1, 2, 2, 3, 2, 3, 3, 4, 3, 4, 4, 5};

// The file header fields the check reads.
struct ItHeader {
  static constexpr size_t kBytes = 0xC0;  // the order list follows
  uint16_t orderCount, instrumentCount, sampleCount, patternCount;
  uint16_t compatibleWith;  // the format version the file needs
  uint16_t flags, special;
  uint8_t initialTempo;
  uint16_t messageLength;
  uint32_t messageOffset;

  bool Read(ModuleScan& scan) {
    std::array<uint8_t, kBytes> bytes;
    if (!scan.Read(0, bytes)) return false;
    LeReader r(bytes);
    const bool magic = r.Matches("IMPM");
    r.Skip(26 + 2);  // song name, pattern highlight
    orderCount = r.U16();
    instrumentCount = r.U16();
    sampleCount = r.U16();
    patternCount = r.U16();
    r.Skip(2);  // created with
    compatibleWith = r.U16();
    flags = r.U16();
    special = r.U16();
    r.Skip(3);  // global volume, mix volume, initial speed
    initialTempo = r.U8();
    r.Skip(2);  // panning separation, pitch wheel depth
    messageLength = r.U16();
    messageOffset = r.U32();
    return magic && r.ok();
  }
};

// A sample header up to its data pointer.
struct ItSampleHeader {
  static constexpr size_t kBytes = 0x4C;
  uint32_t flags;
  uint32_t length, loopStart, loopEnd, c5Speed, susStart, susEnd, dataOffset;

  bool Read(ModuleScan& scan, int64_t at) {
    std::array<uint8_t, kBytes> bytes;
    if (!scan.Read(at, bytes)) return false;
    LeReader r(bytes);
    const bool magic = r.Matches("IMPS");
    r.Skip(12 + 2);  // file name, zero, global volume
    flags = r.U8();
    r.Skip(1 + 26 + 2);  // volume, name, convert, default pan
    length = r.U32();
    loopStart = r.U32();
    loopEnd = r.U32();
    c5Speed = r.U32();
    susStart = r.U32();
    susEnd = r.U32();
    dataOffset = r.U32();
    return magic && r.ok();
  }
};

bool ValidateHeader(const ItHeader& h, int64_t fileSize) {
  if (h.orderCount == 0 || h.instrumentCount > 256 || h.sampleCount > 256 || h.patternCount > 256) return false;
  if (h.initialTempo == 0) return false;  // the player divides by the initial tempo
  return !(h.special & kSpecialMessage) || int64_t{h.messageOffset} + h.messageLength <= fileSize;
}

bool IsHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Bytes the reader stores for one embedded MIDI macro of 32 characters; its tables hold 16.
int MidiMacroLength(const uint8_t* text, bool allowZ) {
  int len = 0;
  int pendingDigit = -1;
  for (int j = 0; j < 32; ++j) {
    const uint8_t c = text[j];
    if (pendingDigit >= 0) {
      if (c == 0) {
        ++len;
        break;
      }
      if (c == ' ' || IsHexDigit(c)) ++len;
      pendingDigit = -1;
    } else if (c == 0) {
      break;
    } else if (allowZ && c == 'z') {
      ++len;
    } else if (IsHexDigit(c)) {
      pendingDigit = 0;
    }
  }
  return len;
}

// Embedded MIDI macros after the tables: a skipped block, 9 global, 16 SFx and 128 Zxx macros
// of 32 bytes.
bool CheckMidiMacros(ModuleScan& scan, int64_t tablesEnd) {
  std::array<uint8_t, 2> skippedCount;
  if (!scan.Read(tablesEnd, skippedCount)) return false;
  const int64_t macros = tablesEnd + 2 + 8 * int64_t{LeReader::Load16(skippedCount.data())} + 32 * 9;
  std::vector<uint8_t> text(32 * (16 + 128));
  if (!scan.Read(macros, text)) return false;
  for (int i = 0; i < 16 + 128; ++i)
    if (MidiMacroLength(text.data() + 32 * i, i < 16) > 16) return false;
  return true;
}

bool CheckInstrument(ModuleScan& scan, int64_t at, uint16_t compatibleWith) {
  if (!scan.Matches(at, "IMPI")) return false;
  if (compatibleWith < 0x200) return at + 554 <= scan.size();  // the old instrument layout
  if (at + 550 > scan.size()) return false;
  // Volume, panning and pitch envelopes hold at most 25 nodes.
  constexpr int64_t kEnvelopes[] = {0x130, 0x182, 0x1D4};
  for (int64_t envelope : kEnvelopes) {
    std::array<uint8_t, 1> nodeCount;
    if (!scan.Read(at + envelope + 1, nodeCount) || nodeCount[0] > 25) return false;
  }
  return true;
}

// Adds the sample's memory, and its packed size to `compressed`.
bool CheckSample(ModuleScan& scan, int64_t at, int64_t& compressed) {
  ItSampleHeader s;
  if (!s.Read(scan, at)) return false;
  if (s.c5Speed > kMaxC5Speed) return false;
  uint32_t flags = s.flags;
  uint32_t length = s.length;
  if (flags & kSampleStereo) {  // the reader counts stereo frames, not values
    length >>= 1;
    s.loopStart >>= 1;
    s.loopEnd >>= 1;
    s.susStart >>= 1;
    s.susEnd >>= 1;
  }
  if (!(flags & kSampleExists) || length == 0) return true;
  if (s.loopEnd > length || s.loopStart >= s.loopEnd) flags &= ~kSampleLoop;
  if (s.susEnd > length || s.susStart >= s.susEnd) flags &= ~kSampleSusLoop;
  if (flags & kSampleLoop) length = ((flags & kSampleSusLoop) && s.susEnd >= s.loopEnd) ? s.susEnd : s.loopEnd;
  const int64_t values = int64_t{length} * ((flags & kSampleStereo) ? 2 : 1);
  const int64_t bytes = values * ((flags & kSample16Bit) ? 2 : 1);
  if (flags & kSampleCompressed) {
    // The reader cannot unpack compressed stereo (it ends the process). Packed data needs at
    // least one bit per value; more values than that cannot come from a real packer.
    if (flags & kSampleStereo) return false;
    if (s.dataOffset >= scan.size() || values > 8 * (scan.size() - s.dataOffset) + 0x8000) return false;
    compressed += bytes;
  } else if (int64_t{s.dataOffset} + bytes > scan.size()) {
    return false;
  }
  return scan.AddMemory(bytes);
}

// Packed pattern data: a channel byte, an optional mask, the entry's bytes; 0 ends a row.
// In sample mode there are no instruments: XM's key off reads through a null pointer (found
// by fuzzing). No tracker writes that effect number.
bool CheckPatternData(const std::vector<uint8_t>& data, bool sampleMode, int64_t& entries) {
  uint8_t lastMask[64] = {};
  bool used[64] = {};
  const auto packed = static_cast<uint32_t>(data.size());
  uint32_t pos = 0;
  while (pos < packed) {
    const uint8_t b = data[pos++];
    if (b == 0) {  // end of row
      ++entries;
      std::fill(std::begin(used), std::end(used), false);
      continue;
    }
    const int channel = (b - 1) & 63;
    uint8_t mask = lastMask[channel];
    if (b & 128) {
      if (pos >= packed) return false;
      mask = lastMask[channel] = data[pos++];
    }
    if (mask) {
      // A second event for a channel within one row makes the reader write a report file
      // into the working folder, or end the process when it cannot.
      if (used[channel]) return false;
      used[channel] = true;
      ++entries;
    }
    const uint32_t entryBytes = kMaskBytes[mask & 15];
    if (pos + entryBytes > packed) return false;  // an entry runs past the pattern's data
    // (Reusing a channel's last effect repeats one that was read, and so checked, here.)
    if ((mask & 8) && sampleMode && data[pos + entryBytes - 2] == kDumbXmKeyOff) return false;
    pos += entryBytes;
  }
  return true;
}

bool CheckPattern(ModuleScan& scan, int64_t at, bool sampleMode, std::vector<uint8_t>& buffer) {
  if (at == 0) return true;  // an empty 64-row pattern
  std::array<uint8_t, 2> packedLength;
  if (!scan.Read(at, packedLength)) return false;
  const uint32_t packed = LeReader::Load16(packedLength.data());
  if (at + 8 + packed > scan.size() || !scan.Fetch(at + 8, packed, buffer)) return false;  // after an 8-byte header
  int64_t entries = 0;
  return CheckPatternData(buffer, sampleMode, entries) && scan.AddMemory(entries * kModuleEntryBytes);
}

}  // namespace

bool CheckItModule(ModuleScan& scan) {
  ItHeader h;
  if (!h.Read(scan)) return false;  // not an IT module
  if (!ValidateHeader(h, scan.size())) return scan.Refuse("damaged header");
  // Offset tables of instruments, samples and patterns, after the order list.
  const int64_t tables = static_cast<int64_t>(ItHeader::kBytes) + h.orderCount;
  const int64_t tablesEnd = tables + 4 * (int64_t{h.instrumentCount} + h.sampleCount + h.patternCount);
  std::vector<uint8_t> table;
  if (tablesEnd > scan.size() || !scan.Fetch(tables, tablesEnd - tables, table)) return scan.Refuse("damaged header");
  const auto pointer = [&](uint32_t index) { return int64_t{LeReader::Load32(table.data() + 4 * size_t{index})}; };

  if ((h.special & kSpecialMidiMacros) && !CheckMidiMacros(scan, tablesEnd)) return scan.Refuse("damaged MIDI macros");
  for (uint32_t i = 0; i < h.instrumentCount; ++i)
    if (!CheckInstrument(scan, pointer(i), h.compatibleWith)) return scan.Refuse("damaged instrument data");
  int64_t compressed = 0;
  for (uint32_t i = 0; i < h.sampleCount; ++i)
    if (!CheckSample(scan, pointer(h.instrumentCount + i), compressed)) return scan.Refuse("damaged sample data");
  if (compressed > kMaxCompressedBytes) return scan.Refuse("damaged sample data");

  const bool sampleMode = (h.flags & kFlagInstruments) == 0;
  std::vector<uint8_t> buffer;
  for (uint32_t i = 0; i < h.patternCount; ++i)
    if (!CheckPattern(scan, pointer(h.instrumentCount + h.sampleCount + i), sampleMode, buffer))
      return scan.Refuse("damaged pattern data");
  return true;
}
