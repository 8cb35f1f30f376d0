#include "engine/decoders/header_probe.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/decoders/ffmpeg_input.h"

namespace {

bool At(std::span<const uint8_t> bytes, size_t offset, std::string_view tag) {
  return bytes.size() >= offset + tag.size() && std::memcmp(bytes.data() + offset, tag.data(), tag.size()) == 0;
}

bool Contains(std::span<const uint8_t> bytes, std::string_view tag) {
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  return std::string_view(begin, bytes.size()).find(tag) != std::string_view::npos;
}

// An Ogg stream whose first pages carry `codecHeader` (a skeleton or other stream may come first).
bool OggWith(const HeaderView& head, std::string_view codecHeader) {
  return At(head.start, 0, "OggS") && Contains(head.start, codecHeader);
}

}  // namespace

int64_t Id3v2TagBytes(std::span<const uint8_t> bytes) {
  if (bytes.size() < 10 || !At(bytes, 0, "ID3")) return 0;
  // The size is four 7-bit bytes; a set top bit means this is not a tag.
  int64_t size = 0;
  for (size_t i = 6; i < 10; ++i) {
    if (bytes[i] & 0x80) return 0;
    size = (size << 7) | bytes[i];
  }
  const bool footer = (bytes[5] & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

bool MayBeFlac(const HeaderView& head) { return At(head.afterTags, 0, "fLaC") || OggWith(head, "\x7F" "FLAC"); }

bool MayBeWav(const HeaderView& head) {
  return (At(head.start, 0, "RIFF") || At(head.start, 0, "RF64") || At(head.start, 0, "BW64")) &&
         At(head.start, 8, "WAVE");
}

bool MayBeSndfile(const HeaderView& head) {
  const auto& s = head.start;
  return ((At(s, 0, "RIFF") || At(s, 0, "RIFX") || At(s, 0, "RF64") || At(s, 0, "BW64")) && At(s, 8, "WAVE")) ||
         At(s, 0, "riff") || (At(s, 0, "FORM") && (At(s, 8, "AIFF") || At(s, 8, "AIFC"))) || At(s, 0, "caff");
}

bool MayBeOggVorbis(const HeaderView& head) { return OggWith(head, "\x01vorbis"); }

bool MayBeOggOpus(const HeaderView& head) { return OggWith(head, "OpusHead"); }

bool MayBeWavPack(const HeaderView& head) { return At(head.start, 0, "wvpk"); }

bool MayBeMpegAudio(const HeaderView& head) {
  if (head.afterTags.data() != head.start.data()) return true;  // an ID3v2 tag is a signature of its own
  const auto& s = head.start;
  if (s.size() < 4) return false;
  // A frame header: 11 sync bits, a version other than "reserved", a layer, a bit-rate index
  // other than "bad" and a known sample rate.
  const bool sync = s[0] == 0xFF && (s[1] & 0xE0) == 0xE0;
  const bool version = ((s[1] >> 3) & 3) != 1;
  const bool layer = ((s[1] >> 1) & 3) != 0;
  const bool bitrate = (s[2] >> 4) != 15;
  const bool rate = ((s[2] >> 2) & 3) != 3;
  return sync && version && layer && bitrate && rate;
}

bool MayBeFfmpeg(const HeaderView& head) { return FfmpegInput::MayTake(head.start.data(), head.start.size()); }

bool MayBeModule(const HeaderView& head) {
  const int result = openmpt_probe_file_header(
      OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, head.start.data(), head.start.size(),
      static_cast<uint64_t>(std::max<int64_t>(head.fileBytes, 0)), &openmpt_log_func_silent, nullptr,
      &openmpt_error_func_ignore, nullptr, nullptr, nullptr);
  // More data wanted: only the full load can tell.
  return result != OPENMPT_PROBE_FILE_HEADER_RESULT_FAILURE;
}
