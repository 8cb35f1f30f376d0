// The worst spurious tone of a recorded sine: the strongest spectral peak away from the tone
// itself, in dB below the tone (a 7-term Blackman-Harris window, whose sidelobes lie far below
// what is measured, and a radix-2 FFT over the first power of two of the samples).
#pragma once

#include <vector>

// `samples` at rateHz hold a sine of toneHz; answers the worst component outside the tone's main
// lobe (and below 20 Hz), in dB relative to the tone (negative). At least 1024 samples.
double WorstSpuriousToneDb(const std::vector<float>& samples, double rateHz, double toneHz);
