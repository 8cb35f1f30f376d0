/*
 * Encodes a two-tone test signal to MP3 in memory through libmp3lame. Decodes MP3 bytes back
 * through libmpg123, using in-memory read and seek callbacks, to give a reference. Also damages
 * encoded files in set ways. The damage helpers rely on the layout EncodeMp3 writes: an optional
 * ID3v2 tag, then the LAME/Xing frame, then MPEG-1 Layer III frames that are walked by the sizes
 * in their headers. Each damage helper returns a changed copy and leaves its input alone.
 */
#include "support/codecs/mp3_fixture.h"

#include <lame/lame.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// A read position over a byte vector that the caller keeps alive for the whole decode.
struct MemoryIn {
  const std::vector<uint8_t>* bytes;
  int64_t pos = 0;
};

// Copies at most what is left after pos, so a read at the end returns 0 and libmpg123 treats it as
// end of file.
mpg123_ssize_t MemRead(void* handle, void* buffer, size_t count) {
  auto* in = static_cast<MemoryIn*>(handle);
  const size_t n = std::min(count, in->bytes->size() - static_cast<size_t>(in->pos));
  std::memcpy(buffer, in->bytes->data() + in->pos, n);
  in->pos += static_cast<int64_t>(n);
  return static_cast<mpg123_ssize_t>(n);
}

off_t MemSeek(void* handle, off_t offset, int whence) {
  auto* in = static_cast<MemoryIn*>(handle);
  const auto size = static_cast<int64_t>(in->bytes->size());
  // Any whence other than SEEK_SET or SEEK_CUR is taken as SEEK_END. A target before the start or
  // past the end fails with -1 and leaves pos unchanged.
  const int64_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? in->pos + offset : size + offset;
  if (target < 0 || target > size) return -1;
  in->pos = target;
  return static_cast<off_t>(target);
}

}  // namespace

std::vector<uint8_t> EncodeMp3(const Mp3Encoding& e) {
  std::vector<uint8_t> out;
  lame_global_flags* gf = lame_init();
  if (!gf) return out;
  lame_set_num_channels(gf, e.channels);
  lame_set_in_samplerate(gf, e.sampleRate);
  lame_set_out_samplerate(gf, e.sampleRate);
  lame_set_mode(gf, e.channels == 1 ? MONO : JOINT_STEREO);
  if (e.vbr) {
    lame_set_VBR(gf, vbr_mtrh);
    lame_set_VBR_quality(gf, static_cast<float>(e.vbrQuality));
  } else {
    lame_set_VBR(gf, vbr_off);
    lame_set_brate(gf, e.bitrateKbps);
  }
  lame_set_bWriteVbrTag(gf, 1);  // the LAME/Xing header: delay, padding, frame count
  // LAME is not left to write tags itself. The ID3v2 bytes are fetched and put in front by hand
  // below, and ID3v1 is appended last, so each tag appears only when its flag asks for it.
  lame_set_write_id3tag_automatic(gf, 0);
  id3tag_init(gf);
  id3tag_set_title(gf, e.title.c_str());
  id3tag_set_artist(gf, e.artist.c_str());
  id3tag_set_album(gf, e.album.c_str());
  if (e.id3v2) id3tag_add_v2(gf);
  if (lame_init_params(gf) < 0) {
    lame_close(gf);
    return out;
  }

  // One 64 KiB scratch buffer serves the tag copies, every encode call and the flush. Each call's
  // output is appended before the next call reuses the buffer.
  std::vector<uint8_t> buffer(1 << 16);
  if (e.id3v2) {
    const size_t n = lame_get_id3v2_tag(gf, buffer.data(), buffer.size());
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(n, buffer.size())));
  }
  // Offset of the first audio frame, after any ID3v2 tag. The LAME header is later written over
  // the frame at this offset.
  const size_t audioStart = out.size();

  // Uses the same generator and signal as the other fixtures. A seed of 0 becomes 1, and the top
  // 24 bits of each step give noise in [-1, 1). Channel c is a half-scale sine at 220 + 110·c Hz
  // plus 5% noise, so peaks stay under 0.55 of full scale.
  uint32_t x = e.seed ? e.seed : 1;
  constexpr int64_t kChunk = 1023;
  std::vector<int16_t> pcm(static_cast<size_t>(kChunk * e.channels));
  // Encodes 1023 frames per call, so frames = 44100 gives 43 full chunks and a last chunk of 114.
  for (int64_t done = 0; done < e.frames; done += kChunk) {
    const int64_t n = std::min(kChunk, e.frames - done);
    for (int64_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(done + i) / e.sampleRate;
      for (int c = 0; c < e.channels; ++c) {
        x = x * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(x >> 8) / (1 << 24)) * 2.0 - 1.0;
        const double v = 0.5 * std::sin(2.0 * M_PI * (220.0 + 110.0 * c) * t) + 0.05 * noise;
        pcm[static_cast<size_t>(i * e.channels + c)] = static_cast<int16_t>(std::lround(v * 32767.0));
      }
    }
    // Stereo goes in interleaved. Mono passes the same buffer as both channel pointers.
    const int got = e.channels == 2
                        ? lame_encode_buffer_interleaved(gf, pcm.data(), static_cast<int>(n), buffer.data(),
                                                         static_cast<int>(buffer.size()))
                        : lame_encode_buffer(gf, pcm.data(), pcm.data(), static_cast<int>(n), buffer.data(),
                                             static_cast<int>(buffer.size()));
    // A negative count is a LAME error. The partial output is dropped, giving the same empty
    // result as refused settings.
    if (got < 0) {
      lame_close(gf);
      return {};
    }
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);
  }
  const int flushed = lame_encode_flush(gf, buffer.data(), static_cast<int>(buffer.size()));
  if (flushed > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + flushed);
  // The LAME header takes the place of the first (empty) frame the encoder wrote for it.
  const size_t tagBytes = lame_get_lametag_frame(gf, buffer.data(), buffer.size());
  // The tag is written only when it fits inside the audio encoded after audioStart.
  if (tagBytes > 0 && audioStart + tagBytes <= out.size()) {
    std::copy(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(tagBytes),
              out.begin() + static_cast<std::ptrdiff_t>(audioStart));
  }
  if (e.id3v1) {
    const size_t n = lame_get_id3v1_tag(gf, buffer.data(), buffer.size());
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(n, buffer.size())));
  }
  lame_close(gf);
  return out;
}

// Each call initialises libmpg123, opens its own handle over the bytes and deletes that handle
// before returning. If no handle can be made, the result keeps ok false and holds no samples.
Mp3Reference DecodeMp3Reference(const std::vector<uint8_t>& file) {
  Mp3Reference ref;
  mpg123_init();
  mpg123_handle* mh = mpg123_new(nullptr, nullptr);
  if (!mh) return ref;
  MemoryIn in{&file, 0};
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
  // Clears every allowed output format, then allows signed 16-bit mono or stereo at every rate
  // libmpg123 supports. Samples therefore always arrive as int16 at the stream's own rate.
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_replace_reader_handle(mh, &MemRead, &MemSeek, nullptr) == MPG123_OK &&
      mpg123_open_handle(mh, &in) == MPG123_OK && mpg123_getformat(mh, &rate, &channels, &encoding) == MPG123_OK) {
    ref.channels = channels;
    ref.sampleRate = rate;
    std::vector<uint8_t> buf(4608);
    // Only reads that deliver no bytes are counted, and the count never resets. After 64 such
    // reads the loop ends with ok still false; only MPG123_DONE sets ok.
    for (int errors = 0; errors < 64;) {
      size_t done = 0;
      const int r = mpg123_read(mh, buf.data(), buf.size(), &done);
      const auto* s = reinterpret_cast<const int16_t*>(buf.data());
      // done is counted in bytes, two per sample, so a full 4608-byte buffer adds 2304 samples.
      ref.samples.insert(ref.samples.end(), s, s + done / 2);
      if (r == MPG123_DONE) {
        ref.ok = true;
        break;
      }
      if (done == 0) ++errors;
    }
    mpg123_close(mh);
  }
  mpg123_delete(mh);
  return ref;
}

// ---- Crafted damage ----

namespace {

// The whole frame's size for an MPEG-1 Layer III header at p, 0 when it is not one.
int64_t Mpeg1Layer3FrameBytes(const uint8_t* p) {
  static const int kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int kRates[4] = {44100, 48000, 32000, 0};
  // Masking with 0xFE ignores the protection bit, so frames with or without a CRC both pass.
  if (p[0] != 0xFF || (p[1] & 0xFE) != 0xFA) return 0;  // sync, MPEG-1, Layer III
  const int kbps = kKbps[p[2] >> 4];
  const int rate = kRates[(p[2] >> 2) & 3];
  // Bitrate indices 0 and 15 and rate index 3 all map to 0, and that ends the caller's walk.
  if (kbps == 0 || rate == 0) return 0;
  // The size is 144·bitrate/rate bytes, plus one when the padding bit is set. For example, 128
  // kbps at 44100 Hz gives 417 bytes, or 418 with padding.
  return 144 * kbps * 1000 / rate + ((p[2] >> 1) & 1);
}

// Where the first frame is: after an ID3v2 tag, if the file starts with one.
size_t FirstFrameOffset(const std::vector<uint8_t>& file) {
  if (file.size() < 10 || std::memcmp(file.data(), "ID3", 3) != 0) return 0;
  // The size is syncsafe, seven bits per byte, and excludes the 10-byte header. Size bytes 0,0,2,1
  // give 257, so the first frame starts at 267.
  return 10 + (static_cast<size_t>(file[6] & 0x7F) << 21 | static_cast<size_t>(file[7] & 0x7F) << 14 |
               static_cast<size_t>(file[8] & 0x7F) << 7 | static_cast<size_t>(file[9] & 0x7F));
}

uint16_t Crc16Reflected(const uint8_t* bytes, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

}  // namespace

std::vector<int64_t> Mp3FrameOffsets(const std::vector<uint8_t>& file) {
  std::vector<int64_t> offsets;
  // Each step needs 4 bytes for a header. The walk stops at the first non-header or at a frame
  // that would run past the end, so an ID3v1 tag or trailing bytes end it.
  for (size_t at = FirstFrameOffset(file); at + 4 <= file.size();) {
    const int64_t bytes = Mpeg1Layer3FrameBytes(&file[at]);
    if (bytes == 0 || at + static_cast<size_t>(bytes) > file.size()) break;
    offsets.push_back(static_cast<int64_t>(at));
    at += static_cast<size_t>(bytes);
  }
  return offsets;
}

std::vector<uint8_t> Mp3WithFrameCountOff(const std::vector<uint8_t>& file, int32_t delta, bool refreshChecksum) {
  std::vector<uint8_t> out = file;
  const size_t frame = FirstFrameOffset(file);
  // Needs 200 bytes from the first frame, enough to reach a stereo checksum at 36 + 154 = 190.
  // Shorter files come back unchanged.
  if (frame + 200 > out.size()) return out;
  uint8_t* p = &out[frame];
  // Channel mode 3 is mono. The Xing tag then sits after the 4-byte header plus 17 bytes of side
  // information, or after 32 bytes of side information otherwise.
  const size_t xing = (p[3] >> 6) == 3 ? 21 : 36;  // after the side information, mono or not
  if (std::memcmp(p + xing, "Xing", 4) != 0 && std::memcmp(p + xing, "Info", 4) != 0) return out;
  uint8_t* count = p + xing + 8;
  const auto frames = static_cast<uint32_t>(count[0] << 24 | count[1] << 16 | count[2] << 8 | count[3]);
  // The arithmetic is unsigned and wraps, so a count of 10 with delta -11 becomes 4294967295.
  const uint32_t changed = frames + static_cast<uint32_t>(delta);
  for (int i = 0; i < 4; ++i) count[i] = static_cast<uint8_t>(changed >> (24 - 8 * i));
  if (refreshChecksum) {
    // With every optional field present, the Xing part is 120 bytes. The checksum takes the last 2
    // of the 36-byte LAME extension; it covers every frame byte before it and is stored
    // big-endian.
    const size_t crcAt = xing + 120 + 34;  // every field present, then the LAME extension
    const uint16_t crc = Crc16Reflected(p, crcAt);
    p[crcAt] = static_cast<uint8_t>(crc >> 8);
    p[crcAt + 1] = static_cast<uint8_t>(crc);
  }
  return out;
}

std::vector<uint8_t> Mp3WithSyncBroken(const std::vector<uint8_t>& file, size_t first, size_t count) {
  std::vector<uint8_t> out = file;
  const std::vector<int64_t> offsets = Mp3FrameOffsets(file);
  // Offsets come from the undamaged file. Indices past the last frame are ignored, so count may
  // exceed the number of frames.
  for (size_t i = first; i < first + count && i < offsets.size(); ++i) {
    out[static_cast<size_t>(offsets[i])] = 0;
    out[static_cast<size_t>(offsets[i]) + 1] = 0;
  }
  return out;
}

// Takes the top byte of each generator step, so the same byte count and seed always give the same
// bytes. Unlike the encoders, a seed of 0 is used as it is.
std::vector<uint8_t> Garbage(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> out(bytes);
  uint32_t x = seed;
  for (uint8_t& b : out) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  return out;
}
