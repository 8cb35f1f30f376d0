#include "engine/decoders/module_validator.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/decoders/cmem.h"

namespace {

// IT pattern data: bytes that follow a mask, by its low four bits.
constexpr uint8_t kItMaskBytes[16] = {0, 1, 1, 2, 1, 2, 2, 3, 2, 3, 3, 4, 3, 4, 4, 5};
// XM packed entries: bytes that follow the flag byte, by its low five bits.
constexpr uint8_t kXmPackedBytes[32] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                        1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5};

constexpr int64_t kEntryBytes = 8;  // one decoded pattern entry in the reader's memory

// DUMB numbers the effects of XM files that IT and S3M lack after the 26 letters; an IT or S3M
// pattern byte may name them too. 32, XM's key off, reads the playing note's instrument.
constexpr uint8_t kDumbXmKeyOff = 32;

// DUMB turns a voice's rate into a 16.16 fixed-point step held in an int; a step that does not
// fit makes its resampler loop for ever. The highest note, an arpeggio and IT's pitch envelope
// multiply a sample's base rate by up to about 460, so the base rate is kept where that still
// fits at 44.1 kHz (trackers themselves stay far below: IT's own limit is 9999999 Hz, real
// samples use at most a few hundred kHz).
constexpr uint32_t kMaxItC5Speed = 3000000;
constexpr uint32_t kMaxS3mC2Speed = 5000000;  // doubled by the reader; no pitch envelope

// Sample flags as the readers keep them.
constexpr uint32_t kSampleExists = 1;
constexpr uint32_t kSample16Bit = 2;
constexpr uint32_t kSampleStereo = 4;
constexpr uint32_t kSampleCompressed = 8;  // IT only
constexpr uint32_t kSampleLoop = 16;
constexpr uint32_t kSampleSusLoop = 32;

bool IsHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Bytes the IT reader stores for one embedded MIDI macro of 32 characters; its tables hold 16.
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

}  // namespace

ModuleValidator::ModuleValidator(IMvStream* stream) : stream_(stream) {
  if (!stream_) return;
  size_ = std::max<int64_t>(stream_->Size(), 0);
  if (auto* mem = dynamic_cast<cmem*>(stream_)) data_ = mem->data();
}

bool ModuleValidator::ReadAt(int64_t offset, void* out, int64_t n) {
  if (offset < 0 || n < 0 || offset > size_ || n > size_ - offset) return false;
  if (n == 0) return true;
  if (data_) {
    std::memcpy(out, data_ + offset, static_cast<size_t>(n));
    return true;
  }
  if (!stream_ || n > INT32_MAX) return false;
  if (stream_->Seek(offset) != offset) return false;
  return stream_->Read(out, static_cast<int32_t>(n)) == n;
}

bool ModuleValidator::U8(int64_t offset, uint32_t& value) {
  uint8_t b = 0;
  if (!ReadAt(offset, &b, 1)) return false;
  value = b;
  return true;
}

bool ModuleValidator::Le16(int64_t offset, uint32_t& value) {
  uint8_t b[2];
  if (!ReadAt(offset, b, 2)) return false;
  value = b[0] | (uint32_t{b[1]} << 8);
  return true;
}

bool ModuleValidator::Be16(int64_t offset, uint32_t& value) {
  uint8_t b[2];
  if (!ReadAt(offset, b, 2)) return false;
  value = (uint32_t{b[0]} << 8) | b[1];
  return true;
}

bool ModuleValidator::Le32(int64_t offset, uint32_t& value) {
  uint8_t b[4];
  if (!ReadAt(offset, b, 4)) return false;
  value = b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
  return true;
}

bool ModuleValidator::Matches(int64_t offset, const char* text) {
  const int64_t n = static_cast<int64_t>(std::strlen(text));
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  return ReadAt(offset, bytes.data(), n) && std::memcmp(bytes.data(), text, static_cast<size_t>(n)) == 0;
}

bool ModuleValidator::AddMemory(int64_t bytes) {
  if (bytes < 0 || bytes > kModuleMemoryLimit - memory_) return false;
  memory_ += bytes;
  return true;
}

bool ModuleValidator::Accepts(ModuleFormat format) {
  memory_ = 0;
  if (!stream_) return false;
  switch (format) {
    case ModuleFormat::kIt: return CheckIt();
    case ModuleFormat::kXm: return CheckXm();
    case ModuleFormat::kMod: return CheckMod();
    case ModuleFormat::kS3m: return CheckS3m();
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// IT: a 192-byte header, the order list and offset tables, optional MIDI macros, then
// instruments, sample headers, patterns and sample data anywhere after them.
bool ModuleValidator::CheckIt() {
  if (!Matches(0, "IMPM")) return false;
  uint32_t orders, instruments, samples, patterns, cmwt, special, tempo, messageLength, messageOffset;
  if (!Le16(0x20, orders) || !Le16(0x22, instruments) || !Le16(0x24, samples) || !Le16(0x26, patterns) ||
      !Le16(0x2A, cmwt) || !Le16(0x2E, special) || !U8(0x33, tempo) || !Le16(0x36, messageLength) ||
      !Le32(0x38, messageOffset))
    return false;
  if (orders == 0 || instruments > 256 || samples > 256 || patterns > 256) return false;
  if (tempo == 0) return false;  // the player divides by the initial tempo
  const int64_t tables = 0xC0 + int64_t{orders};
  const int64_t tablesEnd = tables + 4 * int64_t{instruments + samples + patterns};
  if (tablesEnd > size_) return false;
  std::vector<uint8_t> table(static_cast<size_t>(tablesEnd - tables));
  if (!ReadAt(tables, table.data(), static_cast<int64_t>(table.size()))) return false;
  auto pointer = [&](uint32_t index) {
    const uint8_t* p = table.data() + 4 * size_t{index};
    return int64_t{p[0]} | (int64_t{p[1]} << 8) | (int64_t{p[2]} << 16) | (int64_t{p[3]} << 24);
  };

  if ((special & 1) && int64_t{messageOffset} + messageLength > size_) return false;

  if (special & 8) {
    // Embedded MIDI macros: a skipped block, 9 global, 16 SFx and 128 Zxx macros of 32 bytes.
    uint32_t skipped;
    if (!Le16(tablesEnd, skipped)) return false;
    const int64_t macros = tablesEnd + 2 + 8 * int64_t{skipped} + 32 * 9;
    std::vector<uint8_t> text(32 * (16 + 128));
    if (!ReadAt(macros, text.data(), static_cast<int64_t>(text.size()))) return false;
    for (int i = 0; i < 16 + 128; ++i)
      if (MidiMacroLength(text.data() + 32 * i, i < 16) > 16) return false;
  }

  for (uint32_t i = 0; i < instruments; ++i) {
    const int64_t at = pointer(i);
    if (!Matches(at, "IMPI")) return false;
    if (cmwt < 0x200) {
      if (at + 554 > size_) return false;
    } else {
      if (at + 550 > size_) return false;
      // Volume, panning and pitch envelopes hold at most 25 nodes.
      for (int64_t env : {0x130, 0x182, 0x1D4}) {
        uint32_t nodes;
        if (!U8(at + env + 1, nodes) || nodes > 25) return false;
      }
    }
  }

  int64_t compressed = 0;
  for (uint32_t i = 0; i < samples; ++i) {
    const int64_t at = pointer(instruments + i);
    if (!Matches(at, "IMPS")) return false;
    uint32_t flags, length, loopStart, loopEnd, c5, susStart, susEnd, dataOffset;
    if (!U8(at + 0x12, flags) || !Le32(at + 0x30, length) || !Le32(at + 0x34, loopStart) ||
        !Le32(at + 0x38, loopEnd) || !Le32(at + 0x3C, c5) || !Le32(at + 0x40, susStart) ||
        !Le32(at + 0x44, susEnd) || !Le32(at + 0x48, dataOffset))
      return false;
    if (c5 > kMaxItC5Speed) return false;
    if (flags & kSampleStereo) {  // the reader counts stereo frames, not values
      length >>= 1;
      loopStart >>= 1;
      loopEnd >>= 1;
      susStart >>= 1;
      susEnd >>= 1;
    }
    if (!(flags & kSampleExists) || length == 0) continue;
    if (loopEnd > length || loopStart >= loopEnd) flags &= ~kSampleLoop;
    if (susEnd > length || susStart >= susEnd) flags &= ~kSampleSusLoop;
    if (flags & kSampleLoop) length = ((flags & kSampleSusLoop) && susEnd >= loopEnd) ? susEnd : loopEnd;
    const int64_t values = int64_t{length} * ((flags & kSampleStereo) ? 2 : 1);
    const int64_t bytes = values * ((flags & kSample16Bit) ? 2 : 1);
    if (flags & kSampleCompressed) {
      // The reader cannot unpack compressed stereo (it ends the process). Packed data needs at
      // least one bit per value; more values than that cannot come from a real packer.
      if (flags & kSampleStereo) return false;
      if (dataOffset >= size_ || values > 8 * (size_ - dataOffset) + 0x8000) return false;
      compressed += bytes;
    } else if (int64_t{dataOffset} + bytes > size_) {
      return false;
    }
    if (!AddMemory(bytes)) return false;
  }
  // Unpacking runs value by value: keep it well under the loading time.
  if (compressed > (64ll << 20)) return false;

  // In sample mode there are no instruments: XM's key off reads through a null pointer (found
  // by fuzzing). No tracker writes that effect number.
  uint32_t flags;
  if (!Le16(0x2C, flags)) return false;
  const bool sampleMode = (flags & 4) == 0;

  std::vector<uint8_t> buffer;
  for (uint32_t i = 0; i < patterns; ++i) {
    const int64_t at = pointer(instruments + samples + i);
    if (at == 0) continue;  // an empty 64-row pattern
    uint32_t packed;
    if (!Le16(at, packed) || at + 8 + packed > size_) return false;
    buffer.resize(packed);
    if (!ReadAt(at + 8, buffer.data(), packed)) return false;
    uint8_t lastMask[64] = {};
    bool used[64] = {};
    int64_t entries = 0;
    uint32_t pos = 0;
    while (pos < packed) {
      const uint8_t b = buffer[pos++];
      if (b == 0) {  // end of row
        ++entries;
        std::fill(std::begin(used), std::end(used), false);
        continue;
      }
      const int channel = (b - 1) & 63;
      uint8_t mask = lastMask[channel];
      if (b & 128) {
        if (pos >= packed) return false;
        mask = lastMask[channel] = buffer[pos++];
      }
      if (mask) {
        // A second event for a channel within one row makes the reader write a report file
        // into the working folder, or end the process when it cannot.
        if (used[channel]) return false;
        used[channel] = true;
        ++entries;
      }
      const uint32_t entryBytes = kItMaskBytes[mask & 15];
      if (pos + entryBytes > packed) return false;  // an entry runs past the pattern's data
      // (Reusing a channel's last effect repeats one that was read, and so checked, here.)
      if ((mask & 8) && sampleMode && buffer[pos + entryBytes - 2] == kDumbXmKeyOff) return false;
      pos += entryBytes;
    }
    if (!AddMemory(entries * kEntryBytes)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// XM: a fixed header, then patterns, then each instrument followed by its sample headers and
// their data, all in sequence.
bool ModuleValidator::CheckXm() {
  if (!Matches(0, "Extended Module: ")) return false;
  uint32_t marker, version, headerSize, orders, channels, patterns, instruments, speed, tempo;
  if (!U8(37, marker) || !Le16(58, version) || !Le32(60, headerSize) || !Le16(64, orders) ||
      !Le16(68, channels) || !Le16(70, patterns) || !Le16(72, instruments) || !Le16(76, speed) || !Le16(78, tempo))
    return false;
  if (marker != 0x1A || version != 0x0104 || headerSize != 0x114) return false;
  // The player keeps both in a byte: it divides by the tempo, and a speed of 0 never ends.
  if ((tempo & 0xFF) == 0 || (speed != 0 && (speed & 0xFF) == 0)) return false;
  if (orders == 0 || orders > 256 || patterns > 256 || instruments > 128 || channels > 64) return false;

  int64_t pos = 60 + 0x114;
  std::vector<uint8_t> buffer;
  for (uint32_t i = 0; i < patterns; ++i) {
    uint32_t length, packing, rows, packed;
    if (!Le32(pos, length) || !U8(pos + 4, packing) || !Le16(pos + 5, rows) || !Le16(pos + 7, packed)) return false;
    if (length != 9 || packing != 0) return false;
    pos += 9;
    if (packed == 0) continue;
    if (packed > 1280 * channels || pos + packed > size_) return false;
    buffer.resize(packed);
    if (!ReadAt(pos, buffer.data(), packed)) return false;
    uint32_t at = 0, channel = 0, rowCount = 0;
    int64_t entries = 0;
    while (at < packed) {
      const uint8_t b = buffer[at];
      const uint32_t bytes = (b & 0x80) ? 1u + kXmPackedBytes[b & 31] : 5u;
      if (at + bytes > packed) return false;  // an entry runs past the pattern's data
      ++entries;
      if (++channel >= channels) {
        channel = 0;
        ++rowCount;
        ++entries;
      }
      at += bytes;
    }
    if (rowCount != rows) return false;
    if (!AddMemory(entries * kEntryBytes)) return false;
    pos += packed;
  }

  for (uint32_t i = 0; i < instruments; ++i) {
    uint32_t size, sampleCount;
    if (!Le32(pos, size) || !Le16(pos + 27, sampleCount)) return false;
    if (sampleCount > 16) return false;
    uint32_t headerRead = 29;
    if (sampleCount > 0) {
      uint32_t sampleHeaderSize;
      if (!Le32(pos + 29, sampleHeaderSize) || sampleHeaderSize != 0x28) return false;
      headerRead = 243;
      // The reader refuses an auto-vibrato waveform past the four there are, and leaks what
      // it had allocated (found by fuzzing).
      uint32_t vibratoType;
      if (!U8(pos + 235, vibratoType) || vibratoType > 3) return false;
    }
    // The reader reads that much and then skips the rest of the declared size; a smaller
    // size would make it step backwards, in front of the data it was given.
    if (size < headerRead || pos + size > size_) return false;
    pos += size;

    struct Data {
      int64_t read;   // bytes read into memory
      int64_t total;  // bytes the sample occupies in the file
    };
    Data data[16];
    for (uint32_t s = 0; s < sampleCount; ++s) {
      uint32_t length32, loopStart32, loopLength32, type;
      if (!Le32(pos, length32) || !Le32(pos + 4, loopStart32) || !Le32(pos + 8, loopLength32) || !U8(pos + 14, type))
        return false;
      pos += 40;
      int64_t length = length32, loopStart = loopStart32, loopEnd = int64_t{loopStart32} + loopLength32;
      int shift = 0;
      if (type & 16) ++shift;  // 16-bit
      if (type & 32) ++shift;  // stereo
      length >>= shift;
      loopStart >>= shift;
      loopEnd >>= shift;
      bool loop = static_cast<uint32_t>(loopStart) < static_cast<uint32_t>(loopEnd) && (type & 3);
      if (length > 0 && (static_cast<uint32_t>(loopEnd) > static_cast<uint32_t>(length) ||
                         static_cast<uint32_t>(loopStart) >= static_cast<uint32_t>(loopEnd)))
        loop = false;
      if (length > 0 && loop && loopEnd < length) length = loopEnd;  // the tail is skipped
      data[s].read = length > 0 ? (length << shift) : 0;
      data[s].total = length32;
    }
    for (uint32_t s = 0; s < sampleCount; ++s) {
      if (pos + data[s].read > size_) return false;
      if (!AddMemory(data[s].read)) return false;
      pos += data[s].total;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// MOD: 31 sample headers and a format tag at 1080, or (with no known tag) the old layout of 15
// sample headers and no tag. The reader accepts almost any file as the old layout, so that
// case must look like one: sane sample headers and pattern cells that hold notes.
bool ModuleValidator::CheckMod() {
  // Files of other formats never pass as MODs, whatever they hold at 1080.
  if (Matches(0, "IMPM") || Matches(0, "Extended Module: ") || Matches(44, "SCRM") ||
      (Matches(0, "RIFF") && Matches(8, "WAVE")) || Matches(0, "fLaC") || Matches(0, "OggS"))
    return false;

  int channels = 4;
  int sampleCount = 31;
  uint8_t tag[4] = {};
  const bool tagged = ReadAt(1080, tag, 4);
  auto is = [&](const char* s) { return std::memcmp(tag, s, 4) == 0; };
  if (!tagged) {
    sampleCount = 15;
  } else if (is("M.K.") || is("M!K!") || is("M&K!") || is("N.T.") || is("FLT4")) {
    channels = 4;
  } else if (is("FLT8")) {
    return false;  // the reader writes through an unset pointer on this tag
  } else if (is("CD81") || is("OCTA") || is("OKTA")) {
    channels = 8;
  } else if (is("16CN")) {
    channels = 16;
  } else if (is("32CN")) {
    channels = 32;
  } else if (tag[2] == 'C' && tag[3] == 'H' && tag[0] >= '1' && tag[0] < '4' && tag[1] >= '0' && tag[1] <= '9' &&
             (tag[0] - '0') * 10 + (tag[1] - '0') >= 1 && (tag[0] - '0') * 10 + (tag[1] - '0') < 64) {
    channels = (tag[0] - '0') * 10 + (tag[1] - '0');  // "xxCH", 10 to 63 channels
  } else if (tag[1] == 'C' && tag[2] == 'H' && tag[3] == 'N' && tag[0] >= '1' && tag[0] <= '9') {
    channels = tag[0] - '0';  // "xCHN"
  } else if (tag[0] == 'T' && tag[1] == 'D' && tag[2] == 'Z' && tag[3] >= '1' && tag[3] <= '9') {
    channels = tag[3] - '0';  // "TDZx"
  } else {
    sampleCount = 15;
  }

  const int64_t orderCountAt = 20 + 30 * int64_t{sampleCount};
  uint32_t orderCount;
  uint8_t orders[128];
  if (!U8(orderCountAt, orderCount) || !ReadAt(orderCountAt + 2, orders, 128)) return false;
  if (orderCount == 0 || orderCount > 128) return false;
  const int patternCount = *std::max_element(orders, orders + 128) + 1;
  const int64_t patternsAt = orderCountAt + 2 + 128 + (sampleCount == 31 ? 4 : 0);
  const int64_t patternBytes = int64_t{patternCount} * 64 * 4 * channels;
  if (patternsAt + patternBytes > size_) return false;

  struct Sample {
    int64_t read, skipped;
  };
  Sample sample[31];
  bool anySample = false;
  for (int i = 0; i < sampleCount; ++i) {
    const int64_t at = 20 + 30 * int64_t{i};
    uint32_t length, finetune, volume, loopStart, loopLength;
    if (!Be16(at + 22, length) || !U8(at + 24, finetune) || !U8(at + 25, volume) || !Be16(at + 26, loopStart) ||
        !Be16(at + 28, loopLength))
      return false;
    int64_t bytes = int64_t{length} * 2;
    int64_t loopBegin = int64_t{loopStart} * 2;
    int64_t loopEnd = loopBegin + int64_t{loopLength} * 2;
    sample[i] = {0, 0};
    if (bytes <= 0) continue;
    if (sampleCount == 15 && (volume > 64 || finetune > 15)) return false;
    anySample = true;
    if (loopEnd > bytes) loopEnd = bytes;
    if (loopEnd - loopBegin > 2 && loopEnd < bytes) {
      sample[i] = {loopEnd, bytes - loopEnd};
    } else {
      sample[i] = {bytes, 0};
    }
  }
  int64_t pos = patternsAt + patternBytes;
  for (int i = 0; i < sampleCount; ++i) {
    pos += sample[i].read;
    if (pos > size_) return false;
    pos += sample[i].skipped;
    if (!AddMemory(sample[i].read)) return false;
  }
  if (!AddMemory(int64_t{patternCount} * 64 * (channels + 1) * kEntryBytes)) return false;

  if (sampleCount == 15) {
    // The old layout has no signature: it must read as a song. Every order names one of its
    // 64 possible patterns, some sample has data, and pattern cells hold sample numbers up to
    // 15 and periods within the Amiga's range. A stray damaged cell is tolerated.
    if (!anySample) return false;
    for (uint8_t order : orders)
      if (order >= 64) return false;
    std::vector<uint8_t> cells(static_cast<size_t>(patternBytes));
    if (!ReadAt(patternsAt, cells.data(), patternBytes)) return false;
    int64_t bad = 0, notes = 0;
    const int64_t cellCount = patternBytes / 4;
    for (int64_t c = 0; c < cellCount; ++c) {
      const uint8_t* cell = &cells[static_cast<size_t>(4 * c)];
      const uint32_t period = ((cell[0] & 0x0Fu) << 8) | cell[1];
      if ((cell[0] & 0xF0) != 0 || (period != 0 && (period < 28 || period > 3424))) ++bad;
      if (period != 0) ++notes;
    }
    if (notes == 0 || bad * 32 > cellCount) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// S3M: a 96-byte header, the order list, paragraph pointers to sample headers and patterns.
bool ModuleValidator::CheckS3m() {
  uint32_t marker, type, orders, samples, patterns;
  if (!Matches(44, "SCRM") || !U8(28, marker) || !U8(29, type)) return false;
  if (marker != 0x1A || type != 16) return false;
  uint32_t tempo;
  if (!Le16(0x20, orders) || !Le16(0x22, samples) || !Le16(0x24, patterns) || !U8(0x32, tempo)) return false;
  if (orders == 0 || samples > 256 || patterns > 256) return false;
  if (tempo == 0) return false;  // the player divides by the initial tempo
  const int64_t pointers = 0x60 + int64_t{orders};
  if (pointers + 2 * int64_t{samples + patterns} > size_) return false;

  for (uint32_t i = 0; i < samples; ++i) {
    uint32_t paragraph;
    if (!Le16(pointers + 2 * i, paragraph)) return false;
    const int64_t at = int64_t{paragraph} << 4;
    uint32_t kind, dataParagraph, length, loopStart, loopEnd, flags, c2;
    if (!U8(at, kind) || at + 0x4C > size_) return false;
    if (kind == 0) continue;  // an empty slot
    if (!Matches(at + 0x4C, "SCRS") || !Le16(at + 0x0E, dataParagraph) || !Le32(at + 0x10, length) ||
        !Le32(at + 0x14, loopStart) || !Le32(at + 0x18, loopEnd) || !U8(at + 0x1F, flags) || !Le32(at + 0x20, c2))
      return false;
    if (c2 > kMaxS3mC2Speed) return false;
    if (length == 0) continue;
    if ((flags & 1) && loopEnd <= length && loopStart < loopEnd) length = loopEnd;  // the tail is not read
    const int64_t bytes = int64_t{length} * ((flags & 2) ? 2 : 1) * ((flags & 4) ? 2 : 1);
    // The declared data must be there: the reader allocates it and reads it value by value.
    if ((int64_t{dataParagraph} << 4) + bytes > size_) return false;
    if (!AddMemory(bytes)) return false;
  }
  std::vector<uint8_t> buffer;
  for (uint32_t i = 0; i < patterns; ++i) {
    uint32_t paragraph;
    if (!Le16(pointers + 2 * (samples + i), paragraph)) return false;
    if (paragraph != 0 && (int64_t{paragraph} << 4) + 2 > size_) return false;
    if (!AddMemory(64 * 33 * kEntryBytes)) return false;
    if (paragraph == 0) continue;
    // Packed rows: a byte naming the channel and what follows (32: note and instrument, 64:
    // volume, 128: effect and parameter), 0 at the end of a row. Effect 32 is DUMB's own key
    // off for XM files, which reads the note's instrument; S3M files have none, so it reads
    // through a null pointer (found by fuzzing). No tracker writes it.
    const int64_t at = int64_t{paragraph} << 4;
    uint32_t length;
    if (!Le16(at, length)) return false;
    const int64_t bytes = std::min<int64_t>(length, size_ - at) - 2;
    if (bytes <= 0) continue;
    buffer.resize(static_cast<size_t>(bytes));
    if (!ReadAt(at + 2, buffer.data(), bytes)) return false;
    int rows = 0;
    for (size_t pos = 0; pos < buffer.size() && rows < 64;) {
      const uint8_t what = buffer[pos++];
      if (what == 0) {
        ++rows;
        continue;
      }
      if (what & 32) pos += 2;
      if (what & 64) pos += 1;
      if (what & 128) {
        if (pos < buffer.size() && buffer[pos] == kDumbXmKeyOff) return false;
        pos += 2;
      }
    }
  }
  return true;
}
