// Files of every format the player reads, made in memory with the tests' own writers and the
// libraries' encoders: for tests that need "some music of each kind" rather than one layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class FormatKind { kWav, kFlac, kOgg, kModule };

struct FormatFile {
  FormatKind kind;
  const char* name;
};
inline constexpr FormatFile kEveryFormat[] = {
    {FormatKind::kWav, "Wav"}, {FormatKind::kFlac, "Flac"}, {FormatKind::kOgg, "Ogg"}, {FormatKind::kModule, "Module"}};

// 16-bit stereo 44.1 kHz music of about `seconds` (a module: an XM song of that length at most).
std::vector<uint8_t> MakeFormatFile(FormatKind kind, int seconds);
