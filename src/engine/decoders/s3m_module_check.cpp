#include "engine/decoders/s3m_module_check.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/decoders/le_reader.h"

namespace {

// DUMB turns a voice's rate into a 16.16 fixed-point step held in an int; a step that does not
// fit makes its resampler loop for ever. The reader doubles this rate; S3M has no pitch
// envelope (see the IT check for the margin).
constexpr uint32_t kMaxC2Speed = 5000000;
constexpr int kRows = 64;
constexpr int kEntriesPerRow = 33;  // 32 channels and the row's end

// Sample flags.
constexpr uint32_t kSampleLoop = 1;
constexpr uint32_t kSampleStereo = 2;
constexpr uint32_t kSample16Bit = 4;

int64_t ParagraphOffset(uint32_t paragraph) { return int64_t{paragraph} << 4; }

// The file header fields the check reads.
struct S3mHeader {
  static constexpr size_t kBytes = 0x60;  // the order list follows
  uint8_t marker, type;
  uint16_t orderCount, sampleCount, patternCount;
  uint8_t initialTempo;

  bool Read(ModuleScan& scan) {
    std::array<uint8_t, kBytes> bytes;
    if (!scan.Read(0, bytes)) return false;
    LeReader r(bytes);
    r.Skip(28);  // song name
    marker = r.U8();
    type = r.U8();
    r.Skip(2);
    orderCount = r.U16();
    sampleCount = r.U16();
    patternCount = r.U16();
    r.Skip(2 + 2 + 2);  // flags, created with, sample format
    const bool magic = r.Matches("SCRM");
    r.Skip(2);  // global volume, initial speed
    initialTempo = r.U8();
    return magic && r.ok();
  }
};

// A sample header, its type read first: an empty slot need not hold the rest.
struct S3mSampleHeader {
  static constexpr int64_t kTagAt = 0x4C;
  static constexpr size_t kBytes = 0x50;
  uint32_t dataParagraph, length, loopStart, loopEnd, flags, c2Speed;

  bool Read(ModuleScan& scan, int64_t at) {
    std::array<uint8_t, kBytes> bytes;
    if (!scan.Read(at, bytes)) return false;
    LeReader r(bytes);
    r.Skip(1 + 12 + 1);  // type, file name, high byte of the data paragraph
    dataParagraph = r.U16();
    length = r.U32();
    loopStart = r.U32();
    loopEnd = r.U32();
    r.Skip(1 + 1 + 1);  // volume, reserved, packing
    flags = r.U8();
    c2Speed = r.U32();
    r.Skip(kTagAt - 0x24);  // reserved, sample name
    const bool magic = r.Matches("SCRS");
    return magic && r.ok();
  }
};

bool ValidateHeader(const S3mHeader& h, int64_t fileSize) {
  if (h.marker != 0x1A || h.type != 16) return false;
  if (h.orderCount == 0 || h.sampleCount > 256 || h.patternCount > 256) return false;
  if (h.initialTempo == 0) return false;  // the player divides by the initial tempo
  const int64_t pointersEnd =
      static_cast<int64_t>(S3mHeader::kBytes) + h.orderCount + 2 * (int64_t{h.sampleCount} + h.patternCount);
  return pointersEnd <= fileSize;
}

bool CheckSample(ModuleScan& scan, int64_t at) {
  std::array<uint8_t, 1> type;
  if (!scan.Read(at, type) || at + S3mSampleHeader::kTagAt > scan.size()) return false;
  if (type[0] == 0) return true;  // an empty slot
  S3mSampleHeader s;
  if (!s.Read(scan, at) || s.c2Speed > kMaxC2Speed) return false;
  uint32_t length = s.length;
  if (length == 0) return true;
  // The tail after a loop is not read.
  if ((s.flags & kSampleLoop) && s.loopEnd <= length && s.loopStart < s.loopEnd) length = s.loopEnd;
  const int64_t bytes = int64_t{length} * ((s.flags & kSampleStereo) ? 2 : 1) * ((s.flags & kSample16Bit) ? 2 : 1);
  // The declared data must be there: the reader allocates it and reads it value by value.
  return ParagraphOffset(s.dataParagraph) + bytes <= scan.size() && scan.AddMemory(bytes);
}

// Packed rows: a byte naming the channel and what follows (32: note and instrument, 64:
// volume, 128: effect and parameter), 0 at the end of a row. Effect 32 is DUMB's own key off
// for XM files, which reads the note's instrument; S3M files have none, so it reads through a
// null pointer (found by fuzzing). No tracker writes it.
bool HasKeyOff(const std::vector<uint8_t>& data) {
  int rows = 0;
  for (size_t pos = 0; pos < data.size() && rows < kRows;) {
    const uint8_t what = data[pos++];
    if (what == 0) {
      ++rows;
      continue;
    }
    if (what & 32) pos += 2;
    if (what & 64) pos += 1;
    if (what & 128) {
      if (pos < data.size() && data[pos] == kDumbXmKeyOff) return true;
      pos += 2;
    }
  }
  return false;
}

bool CheckPattern(ModuleScan& scan, uint32_t paragraph, std::vector<uint8_t>& buffer) {
  const int64_t at = ParagraphOffset(paragraph);
  if (paragraph != 0 && at + 2 > scan.size()) return false;
  if (!scan.AddMemory(kRows * kEntriesPerRow * kModuleEntryBytes)) return false;
  if (paragraph == 0) return true;
  std::array<uint8_t, 2> packedLength;
  if (!scan.Read(at, packedLength)) return false;
  // The length counts its own two bytes; the reader stops at the end of the file.
  const int64_t bytes = std::min<int64_t>(LeReader::Load16(packedLength.data()), scan.size() - at) - 2;
  if (bytes <= 0) return true;
  return scan.Fetch(at + 2, bytes, buffer) && !HasKeyOff(buffer);
}

}  // namespace

bool CheckS3mModule(ModuleScan& scan) {
  S3mHeader h;
  if (!h.Read(scan)) return false;  // not an S3M module
  if (!ValidateHeader(h, scan.size())) return scan.Refuse("damaged header");
  // Paragraph pointers (16-byte units) of the sample headers, then of the patterns.
  const int64_t pointersAt = static_cast<int64_t>(S3mHeader::kBytes) + h.orderCount;
  std::vector<uint8_t> pointers;
  if (!scan.Fetch(pointersAt, 2 * (int64_t{h.sampleCount} + h.patternCount), pointers))
    return scan.Refuse("damaged header");
  const auto paragraph = [&](uint32_t index) {
    return uint32_t{LeReader::Load16(pointers.data() + 2 * size_t{index})};
  };
  for (uint32_t i = 0; i < h.sampleCount; ++i)
    if (!CheckSample(scan, ParagraphOffset(paragraph(i)))) return scan.Refuse("damaged sample data");
  std::vector<uint8_t> buffer;
  for (uint32_t i = 0; i < h.patternCount; ++i)
    if (!CheckPattern(scan, paragraph(h.sampleCount + i), buffer)) return scan.Refuse("damaged pattern data");
  return true;
}
