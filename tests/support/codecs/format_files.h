// Files of every format the player reads, made in memory with the tests' own writers and the
// libraries' encoders: for tests that need "some music of each kind" rather than one layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class FormatKind { kWav, kFlac, kOgg, kModule, kM4a };

struct FormatFile {
  FormatKind kind;
  const char* name;
};
inline constexpr FormatFile kEveryFormat[] = {
    {FormatKind::kWav, "Wav"}, {FormatKind::kFlac, "Flac"}, {FormatKind::kOgg, "Ogg"}, {FormatKind::kModule, "Module"},
    {FormatKind::kM4a, "M4a"}};

// 16-bit stereo 44.1 kHz music of about `seconds` (a module: an XM song of that length at most;
// M4A: AAC made by the ffmpeg program, empty when it cannot).
std::vector<uint8_t> MakeFormatFile(FormatKind kind, int seconds);
