// DumbResampleGuard: keeps DUMB's resampler from running away on a voice whose pitch a module
// has pushed out of range. DUMB 0.9.3 turns a voice's step into 16.16 fixed point held in an
// int: a step that does not fit makes the resampler loop for ever, one that rounds to 0 makes
// it divide by zero. A looped voice whose step spans its loop many times over costs one pass
// of DUMB's loop handling per span, which can slow a render down by orders of magnitude. Pitch
// slides reach such steps during playback (IT and XM slides stop 128 semitones above C-5, so a
// portamento multiplies a sample's rate by up to about 1625, on top of arpeggios and pitch
// envelopes), hence no check of the module's headers can rule them out.
//
// The guard takes the place of DUMB's exported dumb_resample_n_* functions, which pick the 8-,
// 16- or 24-bit resampler for the IT renderer (every format DUMB plays goes through it). The
// library calls them through its symbol table, so the program's own definitions (in the .cpp)
// are the ones it reaches. A call whose step is out of range ends the voice, exactly as when
// its sample ends; every other call goes to the same resampler as before, untouched.
//
// Threads: runs wherever DUMB renders (the source's caller); the counter is atomic.
#pragma once

#include <cstdint>
#include <span>

class DumbResampleGuard {
 public:
  // A voice whose step, in sample frames per output frame, exceeds this many times its loop's
  // length is ended: its loop would repeat at 11 MHz or more at 44.1 kHz.
  static constexpr double kMaxLoopSpansPerFrame = 256.0;

  // True when DUMB's renderer reaches the guard: the library is linked as a shared object, the
  // program's definitions take the place of its own, and a built-in module whose slide drives
  // a voice out of range has that voice ended (checked once, at the first call). LoadDumb
  // refuses modules otherwise.
  static bool Active();
  // Renders an IT module for a few blocks on the calling thread and answers whether the guard
  // ended one of its voices meanwhile.
  static bool EndsAVoice(std::span<const uint8_t> itModule);
  // Voices ended by the guard since the program started.
  static int64_t VoicesEnded();
  // True when a call with this step (DUMB's delta: source frames per output frame) would be
  // refused, for a voice looping over `loopFrames` frames (0: a voice that does not loop, which
  // ends at most one frame after overshooting its sample's end, whatever its step).
  static bool OutOfRange(double delta, long loopFrames);
};
