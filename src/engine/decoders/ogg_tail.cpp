#include "engine/decoders/ogg_tail.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
constexpr int64_t kTailBytes = 64 * 1024;  // more than the largest Ogg page (27 + 255 + 255 * 255)
constexpr uint8_t kEndOfStream = 0x04;
}  // namespace

bool OggEndsCut(IMvStream& stream) {
  const int64_t size = stream.Size();
  if (size < 27) {
    stream.Seek(0);
    return false;
  }
  const int64_t start = std::max<int64_t>(size - kTailBytes, 0);
  std::vector<uint8_t> tail(static_cast<size_t>(size - start));
  stream.Seek(start);
  int64_t got = 0;
  while (got < static_cast<int64_t>(tail.size())) {
    const int32_t n = stream.Read(tail.data() + got, static_cast<int32_t>(tail.size() - static_cast<size_t>(got)));
    if (n <= 0) break;
    got += n;
  }
  stream.Seek(0);
  tail.resize(static_cast<size_t>(got));
  if (tail.size() < 27) return false;
  // From the end backwards: the first capture pattern whose page header reads as one decides.
  for (size_t at = tail.size() - 3; at-- > 0;) {
    if (std::memcmp(tail.data() + at, "OggS", 4) != 0 || tail[at + 4] != 0) continue;
    if (at + 27 > tail.size()) return true;  // the header itself is cut
    const size_t segments = tail[at + 26];
    if (at + 27 + segments > tail.size()) return true;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += tail[at + 27 + i];
    const size_t end = at + 27 + segments + body;
    if (end > tail.size()) return true;  // the last page is cut
    if (end == tail.size()) return (tail[at + 5] & kEndOfStream) == 0;
    // Bytes after a whole page that are no page: not ours to judge (trailing tags, junk).
    return false;
  }
  return false;
}
