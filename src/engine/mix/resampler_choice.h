// Which rate converter channels use for sources that need converting: libsoxr (the default: its
// spurious tones stay below -100 dB) or the raised-cosine interpolator (no library, little CPU,
// audible images and aliases). Process-wide; a channel takes the choice when a source is bound
// to it (Cue, NextTrack::Prepare), so a change applies from the next source on. Any thread.
#pragma once

#include <memory>

#include "engine/mix/soxr_converter.h"

enum class ResamplerKind { kSoxr, kCosine };

void SetResamplerKind(ResamplerKind kind);
ResamplerKind GetResamplerKind();

// The rate channels convert to (the mix's rate), in Hz: 44100 unless an output opened at a
// file's own rate (an offline render at the first file's rate). A channel takes it when a
// source is cued on it. Any thread.
void SetMixRate(double rateHz);
double GetMixRate();

// The converter a channel gets for a source at srcRateHz into outRateHz under the current
// choice: null for the interpolator (or when libsoxr refuses the rates). Allocates: never on
// the audio thread.
std::unique_ptr<SoxrConverter> MakeConverter(double srcRateHz, double outRateHz);
