// Test fixture: sine tones as 16-bit PCM, for tests that look for a tone in what was played.
#pragma once

#include <cstdint>
#include <vector>

// `frames` frames of a sine at `hz` with peak `amplitude` (0..1 of full scale, 1 = 32767),
// the same in every channel, interleaved.
std::vector<int16_t> Sine16(int64_t frames, int channels, double hz, double amplitude, int rate = 44100);
