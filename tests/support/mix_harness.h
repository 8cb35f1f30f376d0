// Test fixture for the mixing core: runs a channel block by block, and cleans up registered
// channels between tests.
#pragma once

#include <cstdint>
#include <vector>

class IMvChannel;

// Mixes `frames` frames of `channel` in blocks of `block` frames (each into a zeroed block, as
// the mix pass hands it over) and answers the interleaved stereo result.
std::vector<float> MixChannel(IMvChannel& channel, int64_t frames, int32_t block);

// The float a 16-bit sample becomes at volume 1, centre pan: sample * (1/32767), as float.
float Expected16(int16_t sample);
// The same after the mix pass's master stage at master volume 1: -32768 clips to -1.
float ExpectedOutput16(int16_t sample);

// Stops and releases every registered channel, reaps them (under the registry lock) and waits
// until they are destroyed.
void ReleaseAllChannels();
