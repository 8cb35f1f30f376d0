// One small file per row of the engine's format table (each decoder it plays through), made in
// memory with the tests' own writers and the libraries' encoders: for tests that need "some
// music of each kind" rather than one layout. Tests that load them check that every row has one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class FormatKind { kWav, kFlac, kAiff, kOgg, kOpus, kWavPack, kMp3, kM4a, kModule, kOtherModule };

struct FormatFile {
  FormatKind kind;
  const char* name;
  const char* decoder;  // the format table row's decoder that plays it
};
inline constexpr FormatFile kFormatFixtures[] = {
    {FormatKind::kWav, "Wav", "built-in WAV reader"},
    {FormatKind::kFlac, "Flac", "libFLAC"},
    {FormatKind::kAiff, "Aiff", "libsndfile"},
    {FormatKind::kOgg, "Ogg", "libvorbisfile"},
    {FormatKind::kOpus, "Opus", "libopusfile"},
    {FormatKind::kWavPack, "WavPack", "libwavpack"},
    {FormatKind::kMp3, "Mp3", "libmpg123"},
    {FormatKind::kM4a, "M4a", "FFmpeg"},
    {FormatKind::kModule, "Module", "DUMB"},
    {FormatKind::kOtherModule, "OtherModule", "libopenmpt"},
};

// 16-bit stereo 44.1 kHz music of about `seconds` (Opus: 48 kHz; a module: a song of that
// length at most, an XM for DUMB and a 669 that only libopenmpt reads; M4A: AAC made by the
// ffmpeg program, empty when it cannot).
std::vector<uint8_t> MakeFormatFile(FormatKind kind, int seconds);
