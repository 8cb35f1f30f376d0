// Text as playlists and cue sheets hold it: the encodings their writers use, line ends of every
// system, and file names written as paths or as file URLs. Free functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/frontend/text_encoding.h"

// The text as UTF-8: a UTF-8 byte-order mark is dropped, UTF-16 with a mark is converted, and
// bytes that are not valid UTF-8 are read as Latin-1 (what older writers of M3U and cue sheets
// use). *wasLatin1 (when given) says whether the last happened.
std::string PlaylistTextToUtf8(std::string_view bytes, bool* wasLatin1 = nullptr);
// UTF-8 back to Latin-1 bytes, for a file name written by a Latin-1 writer; nullopt when a
// character lies beyond U+00FF.
std::optional<std::string> Utf8ToLatin1(std::string_view text);

// Lines ended by LF, CR LF or a lone CR; a last line without an end counts.
std::vector<std::string> SplitLines(std::string_view text);
// Without leading and trailing blanks (space, tab).
std::string_view TrimBlanks(std::string_view text);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// "%20" and the like decoded; a "%" not followed by two hex digits stays as it is.
std::string PercentDecode(std::string_view text);
// True for "scheme:..." with a scheme of two or more letters (so "C:\x" is no URL).
bool HasUrlScheme(std::string_view text);
// The local path of a file URL ("file:///a%20b", "file://localhost/a", "file:/a"); nullopt for
// anything else, including a file URL naming another host.
std::optional<std::string> FileUrlToPath(std::string_view url);
