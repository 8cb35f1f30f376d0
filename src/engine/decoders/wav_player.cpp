#include "engine/decoders/wav_player.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/debug_log.h"
#include "engine/decoders/downmix.h"
#include "engine/decoders/le_reader.h"

namespace {

// Stored frames converted per step: bounds the scratch buffers (at most 64 KiB of input).
constexpr int32_t kChunkFrames = 1024;
// Bytes of a format chunk that we look at (the extensible header is 40).
constexpr int32_t kFmtBytesRead = 40;
constexpr int32_t kMaxChannels = 8;
constexpr int32_t kMaxSampleRate = 384000;

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;
// Sub-format GUIDs of the extensible header: the plain tag, then this fixed tail.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool IsId(const uint8_t* id, const char* tag) { return std::memcmp(id, tag, 4) == 0; }

// Checks the first kFmtBytesRead bytes of a format chunk whose declared size is `declared`
// (zeros past what the chunk holds) for everything the player relies on. Answers an empty
// string, or why the file cannot be played; `compressed` tells a coded format from damage.
std::string ParseFmt(std::span<const uint8_t, kFmtBytesRead> body, uint32_t declared, WavPlayer::Format& f,
                     bool& compressed) {
  compressed = false;
  if (declared < 16) return "format chunk of " + std::to_string(declared) + " bytes";
  LeReader fmt(body);
  uint16_t tag = fmt.U16();
  // Unsigned on disk, so in messages too: 65535 channels, never -1.
  const uint32_t channels = fmt.U16();
  const uint32_t rate = fmt.U32();
  const uint32_t byteRate = fmt.U32();
  const uint32_t blockAlign = fmt.U16();
  const uint32_t bits = fmt.U16();
  uint32_t mask = 0;
  if (tag == kTagExtensible) {
    // cbSize (>= 22), valid bits, channel mask, sub-format GUID (its tag, then a fixed tail).
    const uint16_t extraBytes = fmt.U16();
    fmt.Skip(2);
    mask = fmt.U32();
    const uint16_t subTag = fmt.U16();
    const std::span<const uint8_t> tail = fmt.Bytes(sizeof kSubFormatTail);
    if (declared < 40 || extraBytes < 22) return "damaged extensible format chunk";
    if (std::memcmp(tail.data(), kSubFormatTail, sizeof kSubFormatTail) != 0) {
      compressed = true;
      return "extensible sub-format is not supported";
    }
    tag = subTag;
  }
  if (tag != kTagPcm && tag != kTagFloat) {
    compressed = true;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(tag));
    return std::string("compressed format ") + hex + " is not supported";
  }

  if (channels < 1 || channels > static_cast<uint32_t>(kMaxChannels)) return std::to_string(channels) + " channels";
  if (rate == 0 || rate > kMaxSampleRate) return "sample rate of " + std::to_string(rate) + " Hz";
  if (tag == kTagPcm) {
    switch (bits) {
      case 8: f.encoding = WavPlayer::Encoding::Unsigned8; break;
      case 16: f.encoding = WavPlayer::Encoding::Signed16; break;
      case 24: f.encoding = WavPlayer::Encoding::Signed24; break;
      case 32: f.encoding = WavPlayer::Encoding::Signed32; break;
      default: return std::to_string(bits) + "-bit integer samples are not supported";
    }
  } else {
    switch (bits) {
      case 32: f.encoding = WavPlayer::Encoding::Float32; break;
      case 64: f.encoding = WavPlayer::Encoding::Float64; break;
      default: return std::to_string(bits) + "-bit float samples are not supported";
    }
  }
  if (blockAlign != channels * (bits / 8))
    return "block align " + std::to_string(blockAlign) + " does not fit " + std::to_string(channels) + " channels of " +
           std::to_string(bits) + " bits";

  f.channels = static_cast<int32_t>(channels);
  f.sampleRate = static_cast<int32_t>(rate);
  f.byteRate = static_cast<int32_t>(byteRate);
  f.blockAlign = static_cast<int32_t>(blockAlign);
  f.channelMask = mask;
  return {};
}

int32_t StoredBits(WavPlayer::Encoding e) {
  switch (e) {
    case WavPlayer::Encoding::Unsigned8: return 8;
    case WavPlayer::Encoding::Signed16: return 16;
    case WavPlayer::Encoding::Signed24: return 24;
    case WavPlayer::Encoding::Signed32: return 32;
    case WavPlayer::Encoding::Float32: return 32;
    case WavPlayer::Encoding::Float64: return 64;
  }
  return 0;
}

// The speaker layout named by an extensible header's mask, when every speaker in it is one
// the downmix knows and there is one per channel; otherwise the default WAV order.
Downmix DownmixFor(int32_t channels, uint32_t mask) {
  static constexpr Speaker kByBit[11] = {
      Speaker::FrontLeft,   Speaker::FrontRight, Speaker::FrontCenter, Speaker::Lfe,
      Speaker::BackLeft,    Speaker::BackRight,  Speaker::Lfe /* unused: left of centre */,
      Speaker::Lfe /* unused: right of centre */, Speaker::BackCenter, Speaker::SideLeft,
      Speaker::SideRight};
  constexpr uint32_t kKnown = 0x73F;  // FL FR FC LFE BL BR BC SL SR
  if (mask != 0 && (mask & ~kKnown) == 0 && std::popcount(mask) == channels) {
    Speaker layout[kMaxChannels];
    int n = 0;
    for (int bit = 0; bit < 11; ++bit)
      if (mask & (1u << bit)) layout[n++] = kByBit[bit];
    return Downmix::FromLayout(layout, n);
  }
  return Downmix::ForWavOrder(channels);
}

// Chunk identifiers are four printable ASCII characters.
bool LooksLikeId(const uint8_t* id) {
  for (int i = 0; i < 4; ++i)
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  return true;
}

// An odd-sized chunk is followed by one pad byte. Some writers leave it out; when the next
// identifier only makes sense without the pad, the pad is taken to be missing.
bool PadByteFollows(IMvStream* stream, int64_t end, int64_t fileSize) {
  uint8_t next[5];
  if (end + 5 > fileSize || stream->Seek(end) != end || stream->Read(next, 5) != 5) return true;
  return LooksLikeId(next + 1) || !LooksLikeId(next);
}

float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Texts of a "LIST" chunk of type "INFO" (its body at `body`, `size` bytes) into tags.
void ReadListInfo(IMvStream* stream, int64_t body, int64_t size, MusicTags& tags) {
  constexpr int64_t kMaxInfoBytes = 1 << 20;
  if (size < 4 || size > kMaxInfoBytes) return;
  std::vector<uint8_t> list(static_cast<size_t>(size));
  if (stream->Seek(body) != body || stream->Read(list.data(), static_cast<int32_t>(size)) != size) return;
  if (!IsId(list.data(), "INFO")) return;
  for (size_t at = 4; at + 8 <= list.size();) {
    const uint8_t* item = list.data() + at;
    const size_t bytes = LeReader(std::span<const uint8_t>(item, 8), 4).U32();
    if (bytes > list.size() - at - 8) break;
    const char* field = IsId(item, "INAM")   ? "TITLE"
                        : IsId(item, "IART") ? "ARTIST"
                        : IsId(item, "IPRD") ? "ALBUM"
                        : IsId(item, "ITRK") || IsId(item, "IPRT") ? "TRACKNUMBER"
                                                                   : nullptr;
    if (field) {
      const auto* text = reinterpret_cast<const char*>(item + 8);
      tags.Take(field, std::string_view(text, strnlen(text, bytes)));
    }
    at += 8 + bytes + (bytes & 1);
  }
}

// The LIST INFO chunks after the data (where most writers put them), up to the file's end.
void ReadInfoAfter(IMvStream* stream, int64_t pos, int64_t fileSize, MusicTags& tags) {
  for (int chunks = 0; chunks < 64 && pos + 8 <= fileSize; ++chunks) {
    uint8_t chunk[8];
    if (stream->Seek(pos) != pos || stream->Read(chunk, 8) != 8 || !LooksLikeId(chunk)) return;
    const int64_t size = LeReader(chunk, 4).U32();
    if (size > fileSize - pos - 8) return;
    if (IsId(chunk, "LIST")) ReadListInfo(stream, pos + 8, size, tags);
    pos += 8 + size + (size & 1);
  }
}

}  // namespace

struct WavPlayer::Converter {
  std::vector<uint8_t> raw;     // stored frames as read
  std::vector<float> samples;   // the same frames as float, stored channel count
  std::vector<float> stereo;    // after the downmix
  bool downmix = false;
  Downmix mix;
};

WavPlayer::WavPlayer(MvStreamPtr stream, const Format& format, int64_t dataStart, int64_t dataBytes)
    : format_(format), stream_(std::move(stream)), dataStart_(dataStart), dataBytes_(dataBytes) {
  const int32_t storedBits = StoredBits(format.encoding);
  passthrough_ = (format.encoding == Encoding::Unsigned8 || format.encoding == Encoding::Signed16) &&
                 format.channels <= 2;
  const int32_t outChannels = std::min(format.channels, 2);
  const int32_t outBits = passthrough_ ? storedBits : 32;
  outFrameBytes_ = PcmFormat(outChannels, outBits, format.sampleRate).FrameBytes();
  if (!passthrough_) {
    converter_ = std::make_unique<Converter>();
    converter_->raw.resize(static_cast<size_t>(kChunkFrames) * format.blockAlign);
    converter_->samples.resize(static_cast<size_t>(kChunkFrames) * format.channels);
    if (format.channels > 2) {
      converter_->downmix = true;
      converter_->mix = DownmixFor(format.channels, format.channelMask);
      converter_->stereo.resize(static_cast<size_t>(kChunkFrames) * 2);
    }
  }
  sampleRate = format.sampleRate;
  channels = outChannels;
  bits = outBits;
  length = dataBytes / format.blockAlign * outFrameBytes_;
  seekable = 1;
  status = 1;
  position = 0;
  loopMode = 0;
}

WavPlayer::~WavPlayer() {
  DebugLog("~WavPlayer");
  position = 0;
}

void WavPlayer::Rewind() {
  position = 0;
  cursor_ = 0;
  carryLen_ = carryOff_ = 0;
  stream_->Seek(dataStart_);
}

int32_t WavPlayer::ConvertFrames(uint8_t* out, int32_t frames, bool* shortRead) {
  Converter& c = *converter_;
  const int32_t align = format_.blockAlign;
  const int32_t want = frames * align;
  const int32_t got = std::max(stream_->Read(c.raw.data(), want), 0);
  *shortRead = got < want;
  const int32_t whole = got / align;
  cursor_ += int64_t{whole} * align;

  const uint8_t* in = c.raw.data();
  float* s = c.samples.data();
  const int32_t count = whole * format_.channels;
  switch (format_.encoding) {
    case Encoding::Unsigned8:
      for (int32_t i = 0; i < count; ++i) s[i] = (static_cast<int32_t>(in[i]) - 128) * (1.0f / 127.0f);
      break;
    case Encoding::Signed16:
      for (int32_t i = 0; i < count; ++i)
        s[i] = static_cast<int16_t>(LeReader::Load16(in + 2 * i)) * (1.0f / 32767.0f);
      break;
    case Encoding::Signed24:
      for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = in + 3 * i;
        // Shift the three bytes to the top of a 32-bit word, then back: sign extension.
        const int32_t v = static_cast<int32_t>((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24)) >> 8;
        s[i] = static_cast<float>(v * (1.0 / 8388607.0));
      }
      break;
    case Encoding::Signed32:
      for (int32_t i = 0; i < count; ++i)
        s[i] = static_cast<float>(static_cast<int32_t>(LeReader::Load32(in + 4 * i)) * (1.0 / 2147483647.0));
      break;
    case Encoding::Float32:
      for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = LeReader::Load32(in + 4 * i);
        float f;
        std::memcpy(&f, &v, sizeof f);
        s[i] = Finite(f);
      }
      break;
    case Encoding::Float64:
      for (int32_t i = 0; i < count; ++i) {
        const uint64_t v = LeReader::Load64(in + 8 * i);
        double d;
        std::memcpy(&d, &v, sizeof d);
        s[i] = Finite(static_cast<float>(d));
      }
      break;
  }
  if (c.downmix) {
    c.mix.Apply(s, whole, c.stereo.data());
    std::memcpy(out, c.stereo.data(), static_cast<size_t>(whole) * 2 * sizeof(float));
  } else {
    std::memcpy(out, s, static_cast<size_t>(count) * sizeof(float));
  }
  return whole;
}

int32_t WavPlayer::FillBuffer(uint8_t* buffer, int32_t bytes) {
  if (bytes <= 0 || status.load() == 0) return 0;
  int32_t total = 0;
  // Rewinds in a row that delivered nothing: a data region that yields no bytes while looping
  // must end the request instead of spinning.
  int idleRewinds = 0;
  bool deliveredSinceRewind = false;
  while (bytes > 0) {
    int32_t n = 0;
    bool ended = false;
    const int64_t remaining = dataBytes_ - cursor_;
    if (carryOff_ < carryLen_) {
      n = std::min(bytes, carryLen_ - carryOff_);
      std::memcpy(buffer, carry_ + carryOff_, static_cast<size_t>(n));
      carryOff_ += n;
    } else if (remaining <= 0) {
      ended = true;
    } else if (passthrough_) {
      const int32_t want = static_cast<int32_t>(std::min<int64_t>(bytes, remaining));
      n = std::max(stream_->Read(buffer, want), 0);
      cursor_ += n;
      ended = n < want;  // the file is shorter than it was when loaded
      if (ended) fault = kFaultEndedEarly;
    } else {
      int32_t frames = static_cast<int32_t>(
          std::min<int64_t>({bytes / outFrameBytes_, remaining / format_.blockAlign, kChunkFrames}));
      bool shortRead = false;
      if (frames > 0) {
        n = ConvertFrames(buffer, frames, &shortRead) * outFrameBytes_;
      } else if (ConvertFrames(carry_, 1, &shortRead) == 1) {
        // Less than one delivered frame asked for: convert one frame, hand out its start.
        carryLen_ = outFrameBytes_;
        n = std::min(bytes, carryLen_);
        std::memcpy(buffer, carry_, static_cast<size_t>(n));
        carryOff_ = n;
      }
      ended = shortRead;
      if (ended) fault = kFaultEndedEarly;
    }
    if (n > 0) {
      buffer += n;
      bytes -= n;
      total += n;
      position += n;
      deliveredSinceRewind = true;
    }
    if (carryOff_ < carryLen_) continue;  // the rest of a frame is still owed
    if (!ended && cursor_ < dataBytes_) continue;
    // The end of a cut file (looping, what is there plays again).
    if (cut_ && loopMode.load() == 0 && fault.load() == nullptr) fault = kFaultEndedEarly;
    // A file that broke is not played again from its start: it stops where it broke.
    if (fault.load() != nullptr) {
      status = 0;
      return total;
    }
    Rewind();
    if (loopMode.load() == 0) {
      status = 0;
      return total;
    }
    idleRewinds = deliveredSinceRewind ? 0 : idleRewinds + 1;
    deliveredSinceRewind = false;
    if (idleRewinds >= 2) {
      status = 0;
      return total;
    }
  }
  return total;
}

int64_t WavPlayer::Seek(int64_t target, int32_t unit) {
  const int64_t frames =
      std::clamp<int64_t>(Pcm().SeekTargetToFrame(target, unit), 0, dataBytes_ / format_.blockAlign);
  const int64_t byteOffset = dataStart_ + frames * format_.blockAlign;
  DebugLog("Wav seek to:", byteOffset);
  stream_->Seek(byteOffset);
  cursor_ = frames * format_.blockAlign;
  carryLen_ = carryOff_ = 0;
  fault = nullptr;
  status = 1;
  position = frames * outFrameBytes_;
  return position.load();
}

StoredFormat WavPlayer::Stored() const {
  StoredFormat f;
  const bool isFloat = format_.encoding == Encoding::Float32 || format_.encoding == Encoding::Float64;
  f.container = "WAV";
  f.codec = isFloat ? "PCM float" : "PCM";
  f.channels = format_.channels;
  f.bits = StoredBits(format_.encoding);
  f.sampleRateHz = format_.sampleRate;
  return f;
}

namespace {

// The "ds64" chunk of an RF64 or BW64 file: the real sizes of the chunks whose 32-bit size
// fields say 0xFFFFFFFF (the data chunk's, and those listed in its table).
struct Ds64 {
  static constexpr int kMaxTable = 16;  // table entries kept; more are never written in practice
  bool present = false;
  uint64_t dataBytes = 0;
  struct Entry {
    uint8_t id[4];
    uint64_t bytes;
  } table[kMaxTable] = {};
  int tableCount = 0;

  // Reads the body (bodyBytes long) at the stream's position; false when it is too short.
  bool Read(IMvStream* stream, uint32_t bodyBytes) {
    std::array<uint8_t, 28 + kMaxTable * 12> body = {};
    const int32_t want = static_cast<int32_t>(std::min<uint32_t>(bodyBytes, body.size()));
    if (bodyBytes < 28 || stream->Read(body.data(), want) != want) return false;
    LeReader r(std::span<const uint8_t>(body.data(), static_cast<size_t>(want)));
    r.Skip(8);  // RIFF size: the walk goes by the file's own size
    dataBytes = LeReader::Load64(r.Bytes(8).data());
    r.Skip(8);  // sample count: the data size and block align say it
    const uint32_t entries = r.U32();
    for (uint32_t n = 0; n < entries && tableCount < kMaxTable && r.remaining() >= 12; ++n) {
      Entry& e = table[tableCount++];
      std::memcpy(e.id, r.Bytes(4).data(), 4);
      e.bytes = LeReader::Load64(r.Bytes(8).data());
    }
    present = true;
    return true;
  }
  // The real size of a chunk whose size field says 0xFFFFFFFF; -1 when the table lacks it.
  int64_t SizeOf(const uint8_t* id) const {
    if (!present) return -1;
    if (IsId(id, "data")) return static_cast<int64_t>(std::min<uint64_t>(dataBytes, INT64_MAX));
    for (int n = 0; n < tableCount; ++n)
      if (std::memcmp(table[n].id, id, 4) == 0) return static_cast<int64_t>(std::min<uint64_t>(table[n].bytes, INT64_MAX));
    return -1;
  }
};

}  // namespace

MvRef<WavPlayer> LoadWav(IMvStream* stream, std::string* why) {
  DebugLog("Wav Loader...");
  if (!stream) return nullptr;
  const int64_t fileSize = stream->Size();
  stream->Seek(0);
  uint8_t head[12];
  // RF64 and BW64 are the same layout with 64-bit sizes in a "ds64" chunk.
  const bool headRead = stream->Read(head, 12) == 12;
  const bool wide = headRead && (IsId(head, "RF64") || IsId(head, "BW64"));
  if (!headRead || !(wide || IsId(head, "RIFF")) || !IsId(head + 8, "WAVE")) {
    DebugLog("Wav rejected");
    return nullptr;
  }
  auto refuse = [why](const std::string& reason) -> MvRef<WavPlayer> {
    if (why) *why = "WAV: " + reason;
    return nullptr;
  };

  // Walk the chunks up to "data". Each step moves forward by at least the 8 header bytes and
  // nothing is read past the measured size, so any content ends the walk.
  WavPlayer::Format format;
  bool haveFormat = false;
  MusicTags tags;
  Ds64 ds64;
  int64_t pos = 12;
  for (;;) {
    if (pos + 8 > fileSize) return refuse("no data chunk");
    uint8_t chunk[8];
    if (stream->Seek(pos) != pos || stream->Read(chunk, 8) != 8) return refuse("no data chunk");
    const uint32_t size32 = LeReader(chunk, 4).U32();
    int64_t size = size32;
    if (wide && size32 == 0xFFFFFFFFu && ds64.SizeOf(chunk) >= 0) size = ds64.SizeOf(chunk);
    const int64_t body = pos + 8;
    if (wide && IsId(chunk, "ds64") && !ds64.present) {
      if (!ds64.Read(stream, size32)) return refuse("damaged ds64 chunk");
    } else if (IsId(chunk, "fmt ") && !haveFormat) {
      std::array<uint8_t, kFmtBytesRead> fmt = {};
      const int32_t want = static_cast<int32_t>(std::min<uint32_t>(size32, kFmtBytesRead));
      if (stream->Read(fmt.data(), want) != want) return refuse("format chunk cut short");
      bool compressed = false;
      const std::string reason = ParseFmt(fmt, size32, format, compressed);
      if (!reason.empty()) {
        DebugLog(compressed ? "Wav rejected - compression not supported" : "Wav rejected");
        return refuse(reason);
      }
      haveFormat = true;
    } else if (IsId(chunk, "LIST") && size <= fileSize - body) {
      ReadListInfo(stream, body, size, tags);
    } else if (IsId(chunk, "data")) {
      if (!haveFormat) {
        DebugLog("Wav rejected");
        return refuse("no format chunk before the data");
      }
      // Streaming recorders leave the size at 0 or 0xFFFFFFFF; a truncated recording declares
      // more than it holds. Either way play what is there, in whole frames.
      const int64_t available = fileSize - body;
      const bool unknown = size == 0 || (size32 == 0xFFFFFFFFu && size == size32);
      int64_t bytes = unknown ? available : std::min<int64_t>(size, available);
      bytes -= bytes % format.blockAlign;
      if (!unknown && size < available) ReadInfoAfter(stream, body + size + (size & 1), fileSize, tags);
      tags.Finish();
      stream->Seek(body);
      MvRef<WavPlayer> player(new WavPlayer(MvStreamPtr(stream), format, body, bytes));
      if (!unknown && size > available) player->MarkCut();
      player->tags_ = std::move(tags);
      DebugLog("Wav accepted! samples=", player->length.load());
      DebugLog("channels=", player->channels.load());
      DebugLog("freq=", player->sampleRate.load());
      DebugLog("start@=", player->dataStart());
      return player;
    }
    if (size > fileSize - body) return refuse("no data chunk");  // a chunk that runs past the end
    pos = body + size;
    if (size & 1) pos += PadByteFollows(stream, pos, fileSize) ? 1 : 0;
  }
}
