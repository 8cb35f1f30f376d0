// Test support: ID3v2 tags made in memory, with the text frames taggers write, to put in front
// of an MP3 or FLAC stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Id3Frame {
  std::string id;  // "TIT2", "TRCK", "TXXX", ... (three characters for version 2)
  // 0 Latin-1 (the strings' bytes as given), 1 UTF-16 with a byte-order mark, 2 UTF-16BE,
  // 3 UTF-8. The UTF-16 forms take ASCII strings.
  uint8_t encoding = 3;
  std::vector<std::string> strings;  // a text frame's values; TXXX: description, value
};

// A whole tag: 10-byte header (version 2, 3 or 4, synchsafe size), the frames, then `padding`
// zero bytes.
std::vector<uint8_t> MakeId3v2(int version, const std::vector<Id3Frame>& frames, uint32_t padding = 0);
