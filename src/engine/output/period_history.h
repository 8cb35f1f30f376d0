// The last mixed periods, kept for the application while it asks for them: each period's first
// frames and the levels of the channels mixed into it, found by the mix-pass frame they start
// at. A display that looks up the period being heard shows what is heard, not what was mixed
// last (which the output plays a good quarter of a second later).
//
// Threads: RecordPeriod on the mix pass's thread; the rest on application threads. A ring of
// slots, each written whole under a sequence count that readers check: neither side waits or
// allocates, and a reader that met a slot being rewritten answers nothing.
#pragma once

#include <cstdint>
#include <vector>

class IMvChannel;

inline constexpr int32_t kHistoryFrames = 1024;  // frames kept of each period

// Mix pass, after the master stage: keeps the first frames of `out` (`frames` frames from
// mix-pass frame `start` on) and each channel's levels, while the application asked within the
// last two seconds of mixing.
void RecordPeriod(int64_t start, const float* out, int32_t frames, const std::vector<IMvChannel*>& channels);

// Copies the kept frames of the period that holds mix-pass frame `at` (the newest period when
// `at` is negative), at most `frames`, to destination; answers the frames copied, 0 when no such
// period is kept. Asks for periods to be kept from now on.
int32_t CopyPeriodAt(int64_t at, float* destination, int32_t frames);
// The levels `channel` had in the period that holds `at` (as IMvChannel::GetLevels answered them
// then; 0 for a channel that was not mixed in it). False when no such period is kept, or too
// many channels were mixed in it to keep this one's levels.
bool LevelsAt(int64_t at, const IMvChannel* channel, double* left, double* right);
