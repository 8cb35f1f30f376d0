#include "engine/decoders/id3_tags.h"

#include "engine/core/utf8_text.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Bodies larger than this (cover art, mostly) are not read for their texts.
constexpr int64_t kMaxTagBytes = 16 << 20;

uint32_t BigEndian(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

uint32_t Synchsafe(const uint8_t* p) {
  return (uint32_t{p[0]} << 21) | (uint32_t{p[1]} << 14) | (uint32_t{p[2]} << 7) | p[3];
}

// Undoes unsynchronisation: every 0xFF 0x00 pair loses its 0x00.
std::vector<uint8_t> Resynchronised(const uint8_t* p, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(p[i]);
    if (p[i] == 0xFF && i + 1 < size && p[i + 1] == 0x00) ++i;
  }
  return out;
}

std::string Latin1(const uint8_t* p, size_t size) {
  return Latin1ToUtf8(std::string_view(reinterpret_cast<const char*>(p), size));
}

// UTF-16 with a byte-order mark (encoding 1) or big-endian without one (encoding 2).
std::string Utf16(const uint8_t* p, size_t size, bool bigEndian) {
  if (size >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
    bigEndian = p[0] == 0xFE;
    p += 2;
    size -= 2;
  }
  return Utf16ToUtf8(std::string_view(reinterpret_cast<const char*>(p), size), bigEndian);
}

// The strings of a text frame's body after its encoding byte, split at their terminators
// (one zero byte, or two aligned ones for UTF-16).
std::vector<std::string> Strings(uint8_t encoding, const uint8_t* p, size_t size) {
  std::vector<std::string> out;
  const bool wide = encoding == 1 || encoding == 2;
  size_t start = 0;
  size_t i = 0;
  const auto take = [&](size_t end) {
    const uint8_t* s = p + start;
    const size_t n = end - start;
    out.push_back(encoding == 0 ? Latin1(s, n) : wide ? Utf16(s, n, encoding == 2) : std::string(s, s + n));
  };
  while (i < size) {
    const bool end = wide ? i + 1 < size && p[i] == 0 && p[i + 1] == 0 : p[i] == 0;
    if (end) {
      take(i);
      i += wide ? 2 : 1;
      start = i;
    } else {
      i += wide ? 2 : 1;
    }
  }
  if (start < size) take(size);
  return out;
}

// One frame's text into tags: the four-character id (v2.2's three-character ids mapped).
void TakeFrame(std::string_view id, const uint8_t* body, size_t size, MusicTags& tags) {
  if (size < 1) return;
  const char* field = id == "TIT2" || id == "TT2"   ? "TITLE"
                      : id == "TPE1" || id == "TP1" ? "ARTIST"
                      : id == "TALB" || id == "TAL" ? "ALBUM"
                      : id == "TRCK" || id == "TRK" ? "TRACKNUMBER"
                      : id == "TPOS" || id == "TPA" ? "DISCNUMBER"
                                                    : nullptr;
  const bool user = id == "TXXX" || id == "TXX";
  if (!field && !user) return;
  const std::vector<std::string> strings = Strings(body[0], body + 1, size - 1);
  if (user) {
    // A description, then its value.
    if (strings.size() >= 2) tags.Take(strings[0], strings[1]);
    return;
  }
  for (const std::string& s : strings) tags.Take(field, s);
}

}  // namespace

int64_t ReadId3v2(IMvStream& stream, int64_t at, MusicTags& tags) {
  uint8_t head[10] = {};
  if (stream.Seek(at) != at || stream.Read(head, 10) != 10) return 0;
  if (std::memcmp(head, "ID3", 3) != 0 || head[3] < 2 || head[3] > 4 || head[4] == 0xFF) return 0;
  if ((head[6] | head[7] | head[8] | head[9]) & 0x80) return 0;
  const uint8_t version = head[3];
  const uint8_t flags = head[5];
  const int64_t bodySize = Synchsafe(head + 6);
  const int64_t whole = 10 + bodySize + ((version == 4 && (flags & 0x10)) ? 10 : 0);
  if (bodySize > kMaxTagBytes) return whole;
  std::vector<uint8_t> body(static_cast<size_t>(bodySize));
  if (bodySize > 0 && stream.Read(body.data(), static_cast<int32_t>(bodySize)) != bodySize) return whole;
  if (version < 4 && (flags & 0x80)) body = Resynchronised(body.data(), body.size());
  size_t pos = 0;
  if (version >= 3 && (flags & 0x40) && body.size() >= 4) {
    // Extended header: v2.3 gives its size without the size field, v2.4 with it (synchsafe).
    pos = version == 3 ? 4 + BigEndian(body.data(), 4) : Synchsafe(body.data());
  }
  const size_t idBytes = version == 2 ? 3 : 4;
  const size_t headBytes = version == 2 ? 6 : 10;
  while (pos + headBytes <= body.size()) {
    const uint8_t* f = body.data() + pos;
    if (f[0] == 0) break;  // padding
    const std::string_view id(reinterpret_cast<const char*>(f), idBytes);
    const size_t size = version == 2 ? BigEndian(f + 3, 3) : version == 3 ? BigEndian(f + 4, 4) : Synchsafe(f + 4);
    pos += headBytes;
    if (size > body.size() - pos) break;
    const uint8_t* data = body.data() + pos;
    size_t dataSize = size;
    std::vector<uint8_t> resync;
    if (version == 4) {
      const uint8_t format = f[9];
      if (format & 0x0C) {  // compressed or encrypted: not text we can read
        pos += size;
        continue;
      }
      if (format & 0x01 && dataSize >= 4) data += 4, dataSize -= 4;  // data length indicator
      if (format & 0x02 || flags & 0x80) {
        resync = Resynchronised(data, dataSize);
        data = resync.data();
        dataSize = resync.size();
      }
    } else if (version == 3 && (f[9] & 0xC0)) {  // compressed or encrypted
      pos += size;
      continue;
    }
    TakeFrame(id, data, dataSize, tags);
    pos += size;
  }
  return whole;
}

void ReadId3v1(IMvStream& stream, MusicTags& tags) {
  const int64_t size = stream.Size();
  if (size < 128) return;
  uint8_t tag[128] = {};
  if (stream.Seek(size - 128) != size - 128 || stream.Read(tag, 128) != 128) return;
  if (std::memcmp(tag, "TAG", 3) != 0) return;
  const auto field = [&tag](size_t offset, size_t bytes) {
    size_t n = 0;
    while (n < bytes && tag[offset + n] != 0) ++n;
    return Latin1(tag + offset, n);
  };
  tags.Take("TITLE", field(3, 30));
  if (tags.artist.empty()) tags.Take("ARTIST", field(33, 30));
  tags.Take("ALBUM", field(63, 30));
  // ID3v1.1: a zero byte before the comment's last byte, which then is the track.
  if (tag[125] == 0 && tag[126] != 0) tags.Take("TRACKNUMBER", std::to_string(tag[126]));
}
