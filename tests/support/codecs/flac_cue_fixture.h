// Test fixture: a cue sheet put inside a FLAC file, as rippers write one: a CUESHEET metadata
// block (track offsets in samples, with the lead-out) and/or a CUESHEET Vorbis comment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Adds to the FLAC file at path a CUESHEET block whose audio tracks 1.. start at
// `trackStarts` (samples; empty: no block), followed by the lead-out at the file's end, and a
// CUESHEET Vorbis comment holding `cueText` (empty: none). False when libFLAC refused.
bool AddFlacCueSheet(const std::string& path, const std::vector<uint64_t>& trackStarts, const std::string& cueText);
