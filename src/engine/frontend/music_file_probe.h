// Whether a file may be music the engine plays, told from its first bytes by the format table's
// header probes: what a queue is built from. Reads at most a header (16 KiB, and a little after
// a leading ID3v2 tag), never the whole file, and opens only regular files, without waiting.
// Any thread but the audio thread.
#pragma once

#include <string>

// True when some registered kind's probe takes the file's first bytes (a kind registered
// without a probe takes every file). False with *why (when given) in a few words without the
// path: the system's text, "not a regular file", or MvLoader::NotRecognised().
bool ProbeMusicFile(const std::string& path, std::string* why);
