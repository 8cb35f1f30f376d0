#include "engine/decoders/mod_module_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/decoders/le_reader.h"

namespace {

constexpr int64_t kTagAt = 1080;
constexpr int64_t kSampleHeadersAt = 20;  // after the song name
constexpr int64_t kSampleHeaderBytes = 30;
constexpr int kRows = 64;
constexpr int kCellBytes = 4;

// The layout a format tag names (no tag: the old 15-sample layout).
struct ModLayout {
  int channels = 4;
  int sampleCount = 31;
};

// Reads the tag at 1080; false for a tag the reader mishandles.
bool ReadLayout(ModuleScan& scan, ModLayout& layout) {
  uint8_t tag[4] = {};
  const bool tagged = scan.Read(kTagAt, tag);
  const auto is = [&](const char* s) { return std::memcmp(tag, s, 4) == 0; };
  const auto digit = [](uint8_t c) { return c - '0'; };
  if (!tagged) {
    layout.sampleCount = 15;
  } else if (is("M.K.") || is("M!K!") || is("M&K!") || is("N.T.") || is("FLT4")) {
    layout.channels = 4;
  } else if (is("FLT8")) {
    return false;  // the reader writes through an unset pointer on this tag
  } else if (is("CD81") || is("OCTA") || is("OKTA")) {
    layout.channels = 8;
  } else if (is("16CN")) {
    layout.channels = 16;
  } else if (is("32CN")) {
    layout.channels = 32;
  } else if (tag[2] == 'C' && tag[3] == 'H' && tag[0] >= '1' && tag[0] < '4' && tag[1] >= '0' && tag[1] <= '9' &&
             digit(tag[0]) * 10 + digit(tag[1]) >= 1 && digit(tag[0]) * 10 + digit(tag[1]) < 64) {
    layout.channels = digit(tag[0]) * 10 + digit(tag[1]);  // "xxCH", 10 to 63 channels
  } else if (tag[1] == 'C' && tag[2] == 'H' && tag[3] == 'N' && tag[0] >= '1' && tag[0] <= '9') {
    layout.channels = digit(tag[0]);  // "xCHN"
  } else if (tag[0] == 'T' && tag[1] == 'D' && tag[2] == 'Z' && tag[3] >= '1' && tag[3] <= '9') {
    layout.channels = digit(tag[3]);  // "TDZx"
  } else {
    layout.sampleCount = 15;
  }
  return true;
}

// The order table after the sample headers: a count, a restart byte and 128 pattern numbers.
struct ModOrders {
  uint8_t count;
  std::array<uint8_t, 128> patterns;

  bool Read(ModuleScan& scan, int64_t at) {
    std::array<uint8_t, 2 + 128> bytes;
    if (!scan.Read(at, bytes)) return false;
    LeReader r(bytes);
    count = r.U8();
    r.Skip(1);  // restart position
    const std::span<const uint8_t> list = r.Bytes(patterns.size());
    std::copy(list.begin(), list.end(), patterns.begin());
    return r.ok();
  }
};

// A sample header (big-endian words, lengths in words).
struct ModSampleHeader {
  uint16_t lengthWords;
  uint8_t finetune, volume;
  uint16_t loopStartWords, loopLengthWords;

  bool Read(ModuleScan& scan, int64_t at) {
    std::array<uint8_t, kSampleHeaderBytes> bytes;
    if (!scan.Read(at, bytes)) return false;
    LeReader r(bytes);
    r.Skip(22);  // name
    lengthWords = r.U16Be();
    finetune = r.U8();
    volume = r.U8();
    loopStartWords = r.U16Be();
    loopLengthWords = r.U16Be();
    return r.ok();
  }
};

// Bytes of a sample read into memory, and the bytes after them that the reader skips.
struct SampleData {
  int64_t read = 0, skipped = 0;
};

// False for an old-layout sample header no tracker writes.
bool DataOf(const ModSampleHeader& s, bool oldLayout, SampleData& data, bool& anySample) {
  const int64_t bytes = int64_t{s.lengthWords} * 2;
  const int64_t loopBegin = int64_t{s.loopStartWords} * 2;
  int64_t loopEnd = loopBegin + int64_t{s.loopLengthWords} * 2;
  data = {};
  if (bytes <= 0) return true;
  if (oldLayout && (s.volume > 64 || s.finetune > 15)) return false;
  anySample = true;
  if (loopEnd > bytes) loopEnd = bytes;
  data = (loopEnd - loopBegin > 2 && loopEnd < bytes) ? SampleData{loopEnd, bytes - loopEnd} : SampleData{bytes, 0};
  return true;
}

// The old layout has no signature: it must read as a song. Every order names one of its 64
// possible patterns, some sample has data, and pattern cells hold sample numbers up to 15 and
// periods within the Amiga's range. A stray damaged cell is tolerated.
bool LooksLikeOldSong(ModuleScan& scan, const ModOrders& orders, int64_t patternsAt, int64_t patternBytes) {
  for (uint8_t order : orders.patterns)
    if (order >= 64) return false;
  std::vector<uint8_t> cells;
  if (!scan.Fetch(patternsAt, patternBytes, cells)) return false;
  int64_t bad = 0, notes = 0;
  const int64_t cellCount = patternBytes / kCellBytes;
  for (int64_t c = 0; c < cellCount; ++c) {
    const uint8_t* cell = &cells[static_cast<size_t>(kCellBytes * c)];
    const uint32_t period = ((cell[0] & 0x0Fu) << 8) | cell[1];
    if ((cell[0] & 0xF0) != 0 || (period != 0 && (period < 28 || period > 3424))) ++bad;
    if (period != 0) ++notes;
  }
  return notes != 0 && bad * 32 <= cellCount;
}

bool IsOtherFormat(ModuleScan& scan) {
  return scan.Matches(0, "IMPM") || scan.Matches(0, "Extended Module: ") || scan.Matches(44, "SCRM") ||
         (scan.Matches(0, "RIFF") && scan.Matches(8, "WAVE")) || scan.Matches(0, "fLaC") || scan.Matches(0, "OggS");
}

}  // namespace

bool CheckModModule(ModuleScan& scan) {
  // Files of other formats never pass as MODs, whatever they hold at 1080.
  if (IsOtherFormat(scan)) return false;
  ModLayout layout;
  if (!ReadLayout(scan, layout)) return false;
  const bool oldLayout = layout.sampleCount == 15;
  // A tagged MOD is recognised; the old layout has no tag, so its refusals give no reason.
  const auto refuse = [&](const char* reason) { return oldLayout ? false : scan.Refuse(reason); };

  const int64_t ordersAt = kSampleHeadersAt + kSampleHeaderBytes * layout.sampleCount;
  ModOrders orders;
  if (!orders.Read(scan, ordersAt) || orders.count == 0 || orders.count > 128) return refuse("damaged order list");
  const int patternCount = *std::max_element(orders.patterns.begin(), orders.patterns.end()) + 1;
  const int64_t patternsAt = ordersAt + 2 + 128 + (oldLayout ? 0 : 4);  // the tag sits in between
  const int64_t patternBytes = int64_t{patternCount} * kRows * kCellBytes * layout.channels;
  if (patternsAt + patternBytes > scan.size()) return refuse("pattern data cut short");

  SampleData data[31];
  bool anySample = false;
  for (int i = 0; i < layout.sampleCount; ++i) {
    ModSampleHeader header;
    if (!header.Read(scan, kSampleHeadersAt + kSampleHeaderBytes * i) || !DataOf(header, oldLayout, data[i], anySample))
      return refuse("damaged sample header");
  }
  int64_t pos = patternsAt + patternBytes;
  for (int i = 0; i < layout.sampleCount; ++i) {
    pos += data[i].read;
    if (pos > scan.size()) return refuse("sample data cut short");
    if (!scan.AddMemory(data[i].read)) return false;
    pos += data[i].skipped;
  }
  if (!scan.AddMemory(int64_t{patternCount} * kRows * (layout.channels + 1) * kModuleEntryBytes)) return false;
  return !oldLayout || (anySample && LooksLikeOldSong(scan, orders, patternsAt, patternBytes));
}
