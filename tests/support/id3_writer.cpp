/*
 * Serializes ID3v2 tags. Body turns a frame's strings into an encoding byte followed by the text.
 * MakeId3v2 prefixes each body with its id and a size whose form depends on the version: 3-byte
 * big-endian for 2, synchsafe for 4, plain 4-byte big-endian otherwise. It then adds zero padding
 * and puts a 10-byte header in front, whose synchsafe size excludes the header itself.
 */
#include "support/id3_writer.h"

namespace {

// Writes four 7-bit groups, high first, with the top bit of each byte clear; 200 becomes 00 00 01
// 48. Bits above 28 are dropped.
void Synchsafe(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 21; shift >= 0; shift -= 7) out.push_back(static_cast<uint8_t>((v >> shift) & 0x7F));
}

void BigEndian(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> Body(const Id3Frame& f) {
  std::vector<uint8_t> body{f.encoding};
  // Encodings 1 and 2 use two-byte units, so the separator between strings is two zero bytes.
  const bool wide = f.encoding == 1 || f.encoding == 2;
  for (size_t i = 0; i < f.strings.size(); ++i) {
    if (i > 0) {  // terminator between strings
      body.push_back(0);
      if (wide) body.push_back(0);
    }
    // Encoding 1 writes a byte-order mark before every string and then each char low byte first.
    // Encoding 2 writes the high byte first with no mark. Each char becomes one unit, so only
    // ASCII text comes out as intended.
    if (f.encoding == 1) body.insert(body.end(), {0xFF, 0xFE});
    for (char c : f.strings[i]) {
      if (f.encoding == 1) body.insert(body.end(), {static_cast<uint8_t>(c), 0});
      else if (f.encoding == 2) body.insert(body.end(), {0, static_cast<uint8_t>(c)});
      else body.push_back(static_cast<uint8_t>(c));
    }
  }
  return body;
}

}  // namespace

std::vector<uint8_t> MakeId3v2(int version, const std::vector<Id3Frame>& frames, uint32_t padding) {
  std::vector<uint8_t> all;
  for (const Id3Frame& f : frames) {
    const std::vector<uint8_t> body = Body(f);
    all.insert(all.end(), f.id.begin(), f.id.end());
    if (version == 2) {
      BigEndian(all, static_cast<uint32_t>(body.size()), 3);
    } else {
      if (version == 4) Synchsafe(all, static_cast<uint32_t>(body.size()));
      else BigEndian(all, static_cast<uint32_t>(body.size()), 4);
      all.insert(all.end(), {0, 0});  // flags
    }
    all.insert(all.end(), body.begin(), body.end());
  }
  all.resize(all.size() + padding, 0);
  // The two zero bytes after the version are the revision and the header flags.
  std::vector<uint8_t> tag{'I', 'D', '3', static_cast<uint8_t>(version), 0, 0};
  Synchsafe(tag, static_cast<uint32_t>(all.size()));
  tag.insert(tag.end(), all.begin(), all.end());
  return tag;
}
