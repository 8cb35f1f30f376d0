#include "support/codecs/mp3_fixture.h"

#include <lame/lame.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct MemoryIn {
  const std::vector<uint8_t>* bytes;
  int64_t pos = 0;
};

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

  std::vector<uint8_t> buffer(1 << 16);
  if (e.id3v2) {
    const size_t n = lame_get_id3v2_tag(gf, buffer.data(), buffer.size());
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(n, buffer.size())));
  }
  const size_t audioStart = out.size();

  uint32_t x = e.seed ? e.seed : 1;
  constexpr int64_t kChunk = 1023;
  std::vector<int16_t> pcm(static_cast<size_t>(kChunk * e.channels));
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
    const int got = e.channels == 2
                        ? lame_encode_buffer_interleaved(gf, pcm.data(), static_cast<int>(n), buffer.data(),
                                                         static_cast<int>(buffer.size()))
                        : lame_encode_buffer(gf, pcm.data(), pcm.data(), static_cast<int>(n), buffer.data(),
                                             static_cast<int>(buffer.size()));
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

Mp3Reference DecodeMp3Reference(const std::vector<uint8_t>& file) {
  Mp3Reference ref;
  mpg123_init();
  mpg123_handle* mh = mpg123_new(nullptr, nullptr);
  if (!mh) return ref;
  MemoryIn in{&file, 0};
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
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
    for (int errors = 0; errors < 64;) {
      size_t done = 0;
      const int r = mpg123_read(mh, buf.data(), buf.size(), &done);
      const auto* s = reinterpret_cast<const int16_t*>(buf.data());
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
