// Test fixture: a loader for a tiny test-only file format, so that the loader registry, the
// command line and the render path can be driven end to end without a real decoder.
// Layout: "MVTESTPCM" (9 bytes), channels (u16 LE), bits (u16 LE), sample rate (u32 LE), then
// PCM bytes to the end of the file. Decoded by TestSource.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint8_t> MakeTestPcmFile(const std::vector<uint8_t>& pcm, uint16_t channels, uint16_t bits,
                                     uint32_t sampleRate);
// Registers the format with the loader registry once (label "Test PCM", extension "mvtest").
void RegisterTestPcmFormat();
