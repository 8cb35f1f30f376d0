/*
 * Writes tracker modules in memory from one ModuleSong description: MOD with 31 or 15 sample
 * slots, XM, IT, S3M and 669. Helpers build a looping square-wave sample, a one-note-per-pattern
 * song, and find the first XM instrument. Each writer appends to a Bytes buffer in file order.
 * Where a header needs an offset or length known only later, zeros are reserved and then
 * overwritten with PatchLe16/PatchLe32 once that part is written. Cells are looked up by pattern,
 * row and channel with Find, so a cell with no event is written as empty. The effect helpers
 * translate ModuleEffect into each format's numbering.
 */
#include "support/module_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Patch methods overwrite bytes already appended, so `at` and the bytes after it must already lie
// inside out.
class Bytes {
 public:
  std::vector<uint8_t> out;
  size_t Size() const { return out.size(); }
  void U8(uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
  void Le16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  // Low half first, so 0x12345678 is written as 78 56 34 12.
  void Le32(uint32_t v) {
    Le16(v);
    Le16(v >> 16);
  }
  void Be16(uint32_t v) {
    U8(v >> 8);
    U8(v);
  }
  // Always writes exactly n bytes: longer text is cut, shorter text is zero-filled, and text that
  // fills n gets no terminator.
  void Text(const std::string& s, size_t n) {
    for (size_t i = 0; i < n; ++i) U8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }
  void Zeros(size_t n) { out.insert(out.end(), n, 0); }
  // Pads with zeros up to a multiple of n, and adds nothing when already aligned.
  void AlignTo(size_t n) {
    while (out.size() % n) U8(0);
  }
  void PatchLe16(size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void PatchLe32(size_t at, uint32_t v) {
    PatchLe16(at, v);
    PatchLe16(at + 2, v >> 16);
  }
};

// Linear search returning the first matching event, so a later event for the same cell is ignored.
// An empty cell returns null.
const ModuleEvent* Find(const ModuleSong& song, int pattern, int row, int channel) {
  for (const ModuleEvent& e : song.events)
    if (e.pattern == pattern && e.row == row && e.channel == channel) return &e;
  return nullptr;
}

// Packs two decimal digits into nibbles: 32 becomes 0x32, which is 50. Values above 99 give a tens
// nibble above 9.
int Bcd(int value) { return ((value / 10) << 4) | (value % 10); }

// Amiga period of a note, as the MOD reader turns it back into one (214 = C-5).
int Period(int note) { return static_cast<int>(std::lround(214.0 / std::pow(2.0, (note - 60) / 12.0))); }

// MOD/XM effect number and parameter.
void ProtrackerEffect(const ModuleEvent& e, int& effect, int& param) {
  // A zero effect with a zero parameter means no effect, and the writers use that to leave the
  // effect fields out.
  effect = param = 0;
  switch (e.effect) {
    case ModuleEffect::kNone: break;
    // Speed and tempo share effect 0x0F and are told apart by range. Speed is clamped to 1..31 and
    // tempo to 32..255, so a tempo of 20 is written as 32.
    case ModuleEffect::kSpeed: effect = 0x0F, param = std::clamp(e.param, 1, 31); break;
    case ModuleEffect::kTempo: effect = 0x0F, param = std::clamp(e.param, 32, 255); break;
    case ModuleEffect::kJump: effect = 0x0B, param = e.param; break;
    case ModuleEffect::kBreak: effect = 0x0D, param = Bcd(e.param); break;
    case ModuleEffect::kPortaUp: effect = 0x01, param = e.param; break;
    case ModuleEffect::kPortaDown: effect = 0x02, param = e.param; break;
    // The parameter carries 6 in the high nibble and the loop count, clamped to 0..15, in the low
    // one.
    case ModuleEffect::kPatternLoop: effect = 0x0E, param = 0x60 | std::clamp(e.param, 0, 15); break;
  }
}

// IT/S3M effect letter (A = 1) and parameter.
void ScreamEffect(const ModuleEvent& e, bool bcdBreak, int& effect, int& param) {
  // Letters count from A = 1, so speed is 1, tempo 20, break 3. bcdBreak packs the break row as
  // decimal digits for S3M and leaves it binary for IT.
  effect = param = 0;
  switch (e.effect) {
    case ModuleEffect::kNone: break;
    case ModuleEffect::kSpeed: effect = 1, param = e.param; break;
    case ModuleEffect::kTempo: effect = 20, param = e.param; break;
    case ModuleEffect::kJump: effect = 2, param = e.param; break;
    case ModuleEffect::kBreak: effect = 3, param = bcdBreak ? Bcd(e.param) : e.param; break;
    case ModuleEffect::kPortaUp: effect = 6, param = e.param; break;
    case ModuleEffect::kPortaDown: effect = 5, param = e.param; break;
    case ModuleEffect::kPatternLoop: effect = 19, param = 0xB0 | std::clamp(e.param, 0, 15); break;
  }
}

// Takes the song by value so that the speed and tempo events are added to a copy. The 15-slot form
// always has 4 channels and no format tag.
std::vector<uint8_t> WriteMod(ModuleSong song, int sampleSlots) {
  const int channels = sampleSlots == 15 ? 4 : song.channels;
  if (song.speed != 6 || song.tempo != 125) {
    for (int p = 0; p < 128; ++p) {
      // Non-default speed and tempo are set on row 0 of all 128 pattern numbers, in the last two
      // channels. These events are appended last, so Find returns any event the song already has
      // in those cells instead.
      song.events.push_back({p, 0, channels - 2, -1, 0, ModuleEffect::kSpeed, song.speed});
      song.events.push_back({p, 0, channels - 1, -1, 0, ModuleEffect::kTempo, song.tempo});
    }
  }
  Bytes b;
  b.Text("mv test song", 20);
  for (int i = 0; i < sampleSlots; ++i) {
    const ModuleSample* s = i < static_cast<int>(song.samples.size()) ? &song.samples[i] : nullptr;
    b.Text(s ? "sample " + std::to_string(i + 1) : "", 22);
    // Length, loop start and loop length are stored in 16-bit words. A 5-byte sample gets length 3
    // and one pad byte after its data.
    const uint32_t length = s ? static_cast<uint32_t>((s->data.size() + 1) / 2) : 0;
    b.Be16(length);
    b.U8(0);  // finetune
    b.U8(s ? s->volume : 0);
    b.Be16(s ? s->loopStart / 2 : 0);
    // A sample with no loop is written with a loop length of 1 word.
    b.Be16(s && s->loopLength ? s->loopLength / 2 : 1);
  }
  // The table always holds 128 entries: orders past 128 are dropped and unused entries stay zero.
  b.U8(static_cast<uint32_t>(song.orders.size()));
  b.U8(0);  // restart
  uint8_t orders[128] = {};
  std::copy_n(song.orders.begin(), std::min<size_t>(song.orders.size(), 128), orders);
  for (uint8_t o : orders) b.U8(o);
  if (sampleSlots == 31) {
    // 4 channels use M.K.; 5 to 9 channels give tags like 6CHN, and 10 or more give tags like
    // 12CH.
    std::string tag = channels == 4 ? "M.K." : channels < 10 ? std::to_string(channels) + "CHN" : std::to_string(channels) + "CH";
    b.Text(tag, 4);
  }
  // The pattern count comes from the highest entry in all 128 slots, zero-filled ones included, so
  // pattern 0 is always written.
  const int patterns = *std::max_element(orders, orders + 128) + 1;
  for (int p = 0; p < patterns; ++p)
    for (int row = 0; row < 64; ++row)
      for (int c = 0; c < channels; ++c) {
        const ModuleEvent* e = Find(song, p, row, c);
        int period = 0, sample = 0, effect = 0, param = 0;
        if (e) {
          period = e->note >= 0 ? Period(e->note) : 0;
          sample = e->sample;
          ProtrackerEffect(*e, effect, param);
        }
        // Each cell is four bytes: sample high nibble with period bits 8-11, the period's low
        // byte, sample low nibble with the effect, then the parameter.
        b.U8((sample & 0xF0) | (period >> 8));
        b.U8(period & 0xFF);
        b.U8(((sample & 0x0F) << 4) | effect);
        b.U8(param);
      }
  // Sample data follows the patterns in slot order, and samples beyond the slot count are not
  // written.
  for (int i = 0; i < sampleSlots && i < static_cast<int>(song.samples.size()); ++i) {
    const ModuleSample& s = song.samples[i];
    for (int8_t v : s.data) b.U8(static_cast<uint8_t>(v));
    if (s.data.size() % 2) b.U8(0);
  }
  return b.out;
}

}  // namespace

std::vector<uint8_t> MakeMod(const ModuleSong& song) { return WriteMod(song, 31); }
std::vector<uint8_t> MakeOldMod(const ModuleSong& song) { return WriteMod(song, 15); }

std::vector<uint8_t> MakeXm(const ModuleSong& song) {
  Bytes b;
  b.Text("Extended Module: ", 17);
  b.Text("mv test song", 20);
  b.U8(0x1A);
  b.Text("mv module writer", 20);
  // 0x114 is the 276-byte header length that XmFirstInstrument also skips.
  b.Le16(0x0104);
  b.Le32(0x114);
  b.Le16(static_cast<uint32_t>(song.orders.size()));
  b.Le16(0);  // restart
  b.Le16(song.channels);
  b.Le16(song.patterns);
  b.Le16(static_cast<uint32_t>(song.samples.size()));  // one instrument per sample
  b.Le16(1);                                            // linear frequencies
  b.Le16(song.speed);
  b.Le16(song.tempo);
  // The order table is always 256 bytes, zero past the song's orders.
  for (int i = 0; i < 256; ++i) b.U8(i < static_cast<int>(song.orders.size()) ? song.orders[i] : 0);

  for (int p = 0; p < song.patterns; ++p) {
    // Pattern header: length 9, packing type 0, the row count, then the packed size, which is
    // patched after the rows.
    b.Le32(9);
    b.U8(0);
    b.Le16(song.rows);
    const size_t sizeAt = b.Size();
    b.Le16(0);
    const size_t start = b.Size();
    for (int row = 0; row < song.rows; ++row)
      for (int c = 0; c < song.channels; ++c) {
        const ModuleEvent* e = Find(song, p, row, c);
        if (!e) {
          // An empty cell is the single byte 0x80, a mask with no fields following.
          b.U8(0x80);
          continue;
        }
        int effect, param;
        ProtrackerEffect(*e, effect, param);
        uint32_t mask = 0;
        if (e->note >= 0) mask |= 1;
        if (e->sample) mask |= 2;
        // The effect and parameter bits are set together, so both bytes are always written as a
        // pair.
        if (effect) mask |= 8 | 16;
        b.U8(0x80 | mask);
        // Notes are stored one higher, so note 60 is written as 61.
        if (mask & 1) b.U8(e->note + 1);
        if (mask & 2) b.U8(e->sample);
        if (mask & 8) b.U8(effect), b.U8(param);
      }
    // The packed size excludes the 9-byte pattern header.
    b.PatchLe16(sizeAt, static_cast<uint32_t>(b.Size() - start));
  }

  for (size_t i = 0; i < song.samples.size(); ++i) {
    const ModuleSample& s = song.samples[i];
    const size_t start = b.Size();
    // A 263-byte instrument header declaring one sample whose header is 40 bytes; the Zeros call
    // after the fadeout fills whatever the listed fields leave of the 263.
    b.Le32(263);
    b.Text("instrument " + std::to_string(i + 1), 22);
    b.U8(0);
    b.Le16(1);
    b.Le32(40);
    b.Zeros(96 + 48 + 48);  // sample map, envelopes
    b.Zeros(2 + 6 + 2 + 4);  // point counts, loop points, types, vibrato
    b.Le16(0);              // fadeout
    b.Le16(0);
    b.Zeros(263 - (b.Size() - start));
    b.Le32(static_cast<uint32_t>(s.data.size()));
    b.Le32(s.loopStart);
    b.Le32(s.loopLength);
    b.U8(s.volume);
    b.U8(0);                       // finetune
    b.U8(s.loopLength ? 1 : 0);    // forward loop, 8-bit
    b.U8(128);                     // panning
    b.U8(0);                       // relative note
    b.U8(0);
    b.Text("sample", 22);
    int8_t previous = 0;
    // Data is stored as differences from the previous byte, wrapping in 8 bits: 10, 30, -100
    // become 10, 20, 126 (-130 wrapped).
    for (int8_t v : s.data) {
      b.U8(static_cast<uint8_t>(static_cast<int8_t>(v - previous)));
      previous = v;
    }
  }
  return b.out;
}

std::vector<uint8_t> MakeIt(const ModuleSong& song) {
  Bytes b;
  b.Text("IMPM", 4);
  b.Text("mv test song", 26);
  b.U8(4), b.U8(16);
  // Instruments are written only when itInstruments is set; otherwise samples are used directly
  // and the instrument flag bit stays clear.
  const uint32_t instruments = song.itInstruments ? static_cast<uint32_t>(song.samples.size()) : 0;
  b.Le16(static_cast<uint32_t>(song.orders.size()));
  b.Le16(instruments);
  b.Le16(static_cast<uint32_t>(song.samples.size()));
  b.Le16(song.patterns);
  b.Le16(0x0214), b.Le16(0x0214);
  b.Le16(1 | 8 | (instruments ? 4 : 0));  // stereo, linear slides, instruments
  b.Le16(0);      // special
  b.U8(128), b.U8(48), b.U8(song.speed), b.U8(song.tempo), b.U8(128), b.U8(0);
  b.Le16(0), b.Le32(0), b.Le32(0);  // message, reserved
  b.Zeros(0);
  for (int i = 0; i < 64; ++i) b.U8(32);  // pan: centre
  for (int i = 0; i < 64; ++i) b.U8(64);  // volume
  for (uint8_t o : song.orders) b.U8(o);
  // The offset tables are reserved as zeros, and each entry is patched with the absolute file
  // offset once its block is written.
  const size_t instrumentTable = b.Size();
  b.Zeros(4 * size_t{instruments});
  const size_t sampleTable = b.Size();
  b.Zeros(4 * song.samples.size());
  const size_t patternTable = b.Size();
  b.Zeros(4 * static_cast<size_t>(song.patterns));

  for (uint32_t i = 0; i < instruments; ++i) {
    b.PatchLe32(instrumentTable + 4 * i, static_cast<uint32_t>(b.Size()));
    const size_t start = b.Size();
    b.Text("IMPI", 4);
    b.Text("instr.iti", 13);
    b.U8(0), b.U8(0), b.U8(0);  // new note action, duplicate check
    b.Le16(256);                // fadeout
    b.U8(0), b.U8(60), b.U8(128), b.U8(32 | 128), b.U8(0), b.U8(0);
    b.Zeros(4);
    b.Text("instrument " + std::to_string(i + 1), 26);
    b.U8(127), b.U8(0);  // filter off
    b.Zeros(4);
    // The note map sends each of the 120 notes to itself, played with sample i + 1.
    for (int n = 0; n < 120; ++n) b.U8(n), b.U8(i + 1);
    for (int env = 0; env < 3; ++env) {
      b.U8(0);  // flags: off
      b.U8(2);  // nodes
      b.Zeros(4);
      // Each envelope has two nodes, value 64 at ticks 0 and 10, while its flags keep it off.
      b.U8(64), b.Le16(0), b.U8(64), b.Le16(10);
      b.Zeros(75 - 6 + 1);
    }
    // Pads the instrument out to 554 bytes from its start.
    b.Zeros(554 - (b.Size() - start));  // padding as trackers write it
  }

  std::vector<size_t> dataPointerAt;
  for (size_t i = 0; i < song.samples.size(); ++i) {
    const ModuleSample& s = song.samples[i];
    b.PatchLe32(sampleTable + 4 * i, static_cast<uint32_t>(b.Size()));
    b.Text("IMPS", 4);
    b.Text("sample.raw", 13);
    b.U8(64);                                    // global volume
    b.U8(1 | (s.loopLength ? 16 : 0));           // exists, loop
    b.U8(s.volume);
    b.Text("sample " + std::to_string(i + 1), 26);
    b.U8(1);   // signed
    b.U8(32);  // default pan
    b.Le32(static_cast<uint32_t>(s.data.size()));
    b.Le32(s.loopStart);
    // Loop end is stored as the position loopStart + loopLength, not as a length.
    b.Le32(s.loopStart + s.loopLength);
    b.Le32(8363);
    b.Le32(0), b.Le32(0);
    // The data pointer's position is remembered and patched last, because sample data follows the
    // patterns.
    dataPointerAt.push_back(b.Size());
    b.Le32(0);
    b.Le32(0);  // vibrato
  }
  for (int p = 0; p < song.patterns; ++p) {
    b.PatchLe32(patternTable + 4 * static_cast<size_t>(p), static_cast<uint32_t>(b.Size()));
    // Pattern header: packed length, row count, then four reserved bytes. The length counts only
    // the packed rows.
    const size_t lengthAt = b.Size();
    b.Le16(0);
    b.Le16(song.rows);
    b.Le32(0);
    const size_t start = b.Size();
    for (int row = 0; row < song.rows; ++row) {
      for (int c = 0; c < song.channels; ++c) {
        const ModuleEvent* e = Find(song, p, row, c);
        // Each filled cell writes channel + 1 with bit 0x80 (a mask follows), then the mask, then
        // only the fields it flags. A zero byte ends every row, so an empty row is a single 0.
        if (!e) continue;
        int effect, param;
        ScreamEffect(*e, false, effect, param);
        uint32_t mask = 0;
        if (e->note >= 0) mask |= 1;
        if (e->sample) mask |= 2;
        if (effect) mask |= 8;
        if (!mask) continue;
        b.U8((c + 1) | 0x80);
        b.U8(mask);
        // Notes are written as they are, without XM's +1.
        if (mask & 1) b.U8(e->note);
        if (mask & 2) b.U8(e->sample);
        if (mask & 8) b.U8(effect), b.U8(param);
      }
      b.U8(0);
    }
    b.PatchLe16(lengthAt, static_cast<uint32_t>(b.Size() - start));
  }
  for (size_t i = 0; i < song.samples.size(); ++i) {
    b.PatchLe32(dataPointerAt[i], static_cast<uint32_t>(b.Size()));
    for (int8_t v : song.samples[i].data) b.U8(static_cast<uint8_t>(v));
  }
  return b.out;
}

std::vector<uint8_t> MakeS3m(const ModuleSong& song, int firstParagraph) {
  Bytes b;
  b.Text("mv test song", 28);
  b.U8(0x1A), b.U8(16), b.Le16(0);
  b.Le16(static_cast<uint32_t>(song.orders.size()));
  b.Le16(static_cast<uint32_t>(song.samples.size()));
  b.Le16(song.patterns);
  b.Le16(0), b.Le16(0x1320), b.Le16(1);  // flags, tracker, signed samples
  b.Text("SCRM", 4);
  b.U8(64), b.U8(song.speed), b.U8(song.tempo), b.U8(0xB0), b.U8(0), b.U8(0);
  b.Zeros(8);
  b.Le16(0);
  // Even channels get i/2 % 8 and odd ones 8 + i/2 % 8, so channel 3 gets 9. Channels past the
  // song's count get 255.
  for (int i = 0; i < 32; ++i) b.U8(i < song.channels ? (i % 2 ? 8 + i / 2 % 8 : i / 2 % 8) : 255);
  for (uint8_t o : song.orders) b.U8(o);
  const size_t sampleTable = b.Size();
  b.Zeros(2 * song.samples.size());
  const size_t patternTable = b.Size();
  b.Zeros(2 * static_cast<size_t>(song.patterns));
  // Sample headers start no earlier than paragraph firstParagraph (16 bytes each). Nothing is
  // added when the tables already run past it.
  if (b.Size() < static_cast<size_t>(firstParagraph) * 16) b.Zeros(static_cast<size_t>(firstParagraph) * 16 - b.Size());

  std::vector<size_t> headerAt;
  for (size_t i = 0; i < song.samples.size(); ++i) {
    const ModuleSample& s = song.samples[i];
    b.AlignTo(16);
    headerAt.push_back(b.Size());
    // Pointers are paragraph numbers, offset / 16, which divides exactly because of the alignment.
    b.PatchLe16(sampleTable + 2 * i, static_cast<uint32_t>(b.Size() / 16));
    b.U8(1);
    b.Text("sample.raw", 12);
    // The data paragraph field sits at offset 0x0E of this header and is patched once the data is
    // placed.
    b.U8(0), b.Le16(0);  // data paragraph, set below
    b.Le32(static_cast<uint32_t>(s.data.size()));
    b.Le32(s.loopStart);
    b.Le32(s.loopStart + s.loopLength);
    b.U8(s.volume), b.U8(0), b.U8(0), b.U8(s.loopLength ? 1 : 0);
    b.Le32(8363);
    b.Zeros(12);
    b.Text("sample " + std::to_string(i + 1), 28);
    b.Text("SCRS", 4);
  }
  for (int p = 0; p < song.patterns; ++p) {
    b.AlignTo(16);
    b.PatchLe16(patternTable + 2 * static_cast<size_t>(p), static_cast<uint32_t>(b.Size() / 16));
    const size_t lengthAt = b.Size();
    b.Le16(0);
    for (int row = 0; row < 64; ++row) {
      for (int c = 0; c < song.channels; ++c) {
        const ModuleEvent* e = Find(song, p, row, c);
        if (!e) continue;
        int effect, param;
        ScreamEffect(*e, true, effect, param);
        uint32_t what = static_cast<uint32_t>(c);
        // Note and sample share flag 32. A missing note is written as 255 alongside the sample;
        // otherwise the octave goes in the high nibble, so note 61 becomes 0x51.
        if (e->note >= 0 || e->sample) what |= 32;
        if (effect) what |= 128;
        // Cells with no note, sample or effect are skipped entirely.
        if (what == static_cast<uint32_t>(c)) continue;
        b.U8(what);
        if (what & 32) b.U8(e->note >= 0 ? ((e->note / 12) << 4) | (e->note % 12) : 255), b.U8(e->sample);
        if (what & 128) b.U8(effect), b.U8(param);
      }
      b.U8(0);
    }
    // Here the length counts its own two bytes, unlike in IT.
    b.PatchLe16(lengthAt, static_cast<uint32_t>(b.Size() - lengthAt));
  }
  for (size_t i = 0; i < song.samples.size(); ++i) {
    b.AlignTo(16);
    b.PatchLe16(headerAt[i] + 0x0E, static_cast<uint32_t>(b.Size() / 16));
    for (int8_t v : song.samples[i].data) b.U8(static_cast<uint8_t>(v));
  }
  return b.out;
}

std::vector<uint8_t> Make669(const ModuleSong& spec) {
  constexpr int kChannels = 8, kRows = 64;
  // Row counts are clamped to 1..64. Every pattern still stores 64 rows, and the table below
  // records the last row played.
  const int rows = std::clamp(spec.rows, 1, kRows);
  Bytes b;
  b.Text("if", 2);
  b.Text("mv test song", 108);  // three lines of 36 characters
  b.U8(static_cast<uint32_t>(spec.samples.size()));
  b.U8(spec.patterns);
  b.U8(0);  // restart order
  // Order entries past the song's orders are 0xFF.
  for (int i = 0; i < 128; ++i) b.U8(i < static_cast<int>(spec.orders.size()) ? spec.orders[i] : 0xFF);
  for (int i = 0; i < 128; ++i) b.U8(i < spec.patterns ? std::clamp(spec.speed, 1, 15) : 0);  // ticks per row
  for (int i = 0; i < 128; ++i) b.U8(i < spec.patterns ? rows - 1 : 0);  // the last row played
  for (size_t i = 0; i < spec.samples.size(); ++i) {
    const ModuleSample& s = spec.samples[i];
    b.Text("sample" + std::to_string(i + 1) + ".smp", 13);
    b.Le32(static_cast<uint32_t>(s.data.size()));
    b.Le32(s.loopLength ? s.loopStart : 0);
    b.Le32(s.loopLength ? s.loopStart + s.loopLength : 0xFFFFF);  // past the end: no loop
  }
  for (int p = 0; p < spec.patterns; ++p)
    for (int row = 0; row < kRows; ++row)
      for (int c = 0; c < kChannels; ++c) {
        const ModuleEvent* e = c < spec.channels ? Find(spec, p, row, c) : nullptr;
        // A note is written only together with a sample; otherwise the cell's first byte is 0xFF
        // and the second is 0.
        const bool note = e && e->note >= 0 && e->sample > 0;
        // Notes count semitones from the format's lowest C, three octaves below middle C.
        b.U8(note ? (std::clamp(e->note - 24, 0, 63) << 2) | ((e->sample - 1) >> 4) : 0xFF);
        // The sample index is split: its high bits share the first byte with the note, and its low
        // four bits fill the high nibble here. Note 60 with sample 1 gives 0x90, then 0x0F.
        b.U8(note ? (((e->sample - 1) & 0x0F) << 4) | 0x0F : 0);
        // Only speed is carried, as 0x50 plus the value clamped to 1..15; every other effect
        // becomes 0xFF.
        b.U8(e && e->effect == ModuleEffect::kSpeed ? 0x50 | std::clamp(e->param, 1, 15) : 0xFF);
      }
  for (const ModuleSample& s : spec.samples)
    for (int8_t v : s.data) b.U8(static_cast<uint8_t>(v) ^ 0x80);  // unsigned
  return b.out;
}

// The first half of each period is +amplitude and the rest -amplitude, so period 5 gives 2 high
// samples and 3 low. The loop covers the whole sample.
ModuleSample SquareSample(int period, int cycles, int8_t amplitude) {
  ModuleSample s;
  for (int c = 0; c < cycles; ++c)
    for (int i = 0; i < period; ++i) s.data.push_back(i < period / 2 ? amplitude : static_cast<int8_t>(-amplitude));
  s.loopStart = 0;
  s.loopLength = static_cast<uint32_t>(s.data.size());
  return s;
}

// One pattern per order, played in order. Each pattern has one event at row 0, channel 0 with
// sample 1, and the note rises a semitone per pattern, wrapping after 12.
ModuleSong SimpleSong(int orders, int rows, int speed, int tempo) {
  ModuleSong song;
  song.rows = rows;
  song.patterns = orders;
  song.orders.clear();
  for (int i = 0; i < orders; ++i) song.orders.push_back(static_cast<uint8_t>(i));
  song.speed = speed;
  song.tempo = tempo;
  song.samples.push_back(SquareSample());
  for (int p = 0; p < orders; ++p) song.events.push_back({p, 0, 0, 60 + p % 12, 1});
  return song;
}

// Skips every pattern, using the header's pattern count at offset 70 and each pattern's 9-byte
// header plus the packed size stored at offset 7 within it.
size_t XmFirstInstrument(const std::vector<uint8_t>& xm) {
  const auto le16 = [&](size_t at) { return static_cast<uint32_t>(xm[at] | (xm[at + 1] << 8)); };
  size_t pos = 336;  // the 60-byte preamble, the 276-byte header
  for (uint32_t p = 0; p < le16(70); ++p) pos += 9 + le16(pos + 7);
  return pos;
}
