// Test fixture: writes small tracker modules (MOD with 31 or 15 samples, XM, IT, S3M, 669) from
// one format-neutral description, so that the same song can be rendered from each format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// kPortaUp / kPortaDown: pitch slides (MOD/XM 1xx/2xx, IT/S3M Fxx/Exx) by `param` each tick.
// kPatternLoop: param 0 sets the loop's start row, 1..15 repeats back to it that often
// (MOD/XM E6x, IT/S3M SBx).
enum class ModuleEffect { kNone, kSpeed, kTempo, kJump, kBreak, kPortaUp, kPortaDown, kPatternLoop };

struct ModuleEvent {
  int pattern = 0;
  int row = 0;
  int channel = 0;
  int note = -1;   // semitones, 60 = middle C (C-5); -1 = none
  int sample = 0;  // 1-based; 0 = none
  ModuleEffect effect = ModuleEffect::kNone;
  int param = 0;  // speed (ticks per row), tempo (BPM), order to jump to, row to break to, slide
};

struct ModuleSample {
  std::vector<int8_t> data;
  uint32_t loopStart = 0;   // in samples; loopLength 0 = no loop
  uint32_t loopLength = 0;  // MOD: both even
  uint8_t volume = 64;
};

struct ModuleSong {
  int channels = 4;
  int rows = 64;  // rows per pattern; MOD and S3M patterns always have 64
  int patterns = 1;
  std::vector<uint8_t> orders = {0};
  int speed = 6;    // ticks per row at the start
  int tempo = 125;  // BPM at the start; a tick lasts 2.5 / tempo seconds
  std::vector<ModuleSample> samples;
  std::vector<ModuleEvent> events;
  bool itInstruments = false;  // IT: one instrument per sample (otherwise sample mode)
};

// "M.K." for 4 channels, "xCHN" for 1 to 9, "xxCH" above. MOD has no speed or tempo in its
// header: when they differ from 6 and 125 they are set by effects on row 0 of every pattern,
// in the last two channels.
std::vector<uint8_t> MakeMod(const ModuleSong& song);
// The old layout: 15 samples, no tag, 4 channels.
std::vector<uint8_t> MakeOldMod(const ModuleSong& song);
std::vector<uint8_t> MakeXm(const ModuleSong& song);
// Byte offset of the first instrument header in an XM that MakeXm wrote (after the patterns).
size_t XmFirstInstrument(const std::vector<uint8_t>& xm);
std::vector<uint8_t> MakeIt(const ModuleSong& song);
// Sample headers and patterns start at firstParagraph * 16 at the earliest (0 = right after
// the pointer tables); the gap is left as zeros.
std::vector<uint8_t> MakeS3m(const ModuleSong& song, int firstParagraph = 0);
// Composer 669: eight channels, patterns of up to 64 rows, a speed per pattern (song.speed) and
// no tempo (the format's tick rate is fixed); only speed effects are written, as 669's own.
std::vector<uint8_t> Make669(const ModuleSong& song);

// A looped square wave of the given period in samples.
ModuleSample SquareSample(int period = 32, int cycles = 8, int8_t amplitude = 64);
// A song of `orders` orders, each its own pattern of `rows` rows with one note per pattern on
// channel 0 (row 0), playing the square sample: speed and tempo as given.
ModuleSong SimpleSong(int orders, int rows = 64, int speed = 6, int tempo = 125);
