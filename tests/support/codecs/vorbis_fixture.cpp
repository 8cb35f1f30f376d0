/*
 * Encodes a two-tone signal to Ogg Vorbis through libvorbisenc and collects the pages in a vector.
 * Decodes Ogg Vorbis bytes through libvorbisfile, using read, seek and tell callbacks over a
 * caller's vector. Encoding runs in a fixed order: headers out and flushed, then audio fed in
 * 1023-frame chunks with each finished block drained to pages, then end of stream and a final
 * flush. The states are cleared in reverse order of setup.
 */
#include "support/codecs/vorbis_fixture.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void AppendPage(std::vector<uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

struct MemoryIn {
  const std::vector<uint8_t>* bytes;
  int64_t pos = 0;
};

// Works like fread: copies up to size·count bytes and returns the number of whole items. A size of
// 0 returns 0.
size_t MemRead(void* ptr, size_t size, size_t count, void* source) {
  auto* in = static_cast<MemoryIn*>(source);
  const size_t avail = in->bytes->size() - static_cast<size_t>(in->pos);
  const size_t n = std::min(size * count, avail);
  std::memcpy(ptr, in->bytes->data() + in->pos, n);
  in->pos += static_cast<int64_t>(n);
  return size ? n / size : 0;
}

// Returns 0 on success. A target outside the vector returns -1 and leaves pos unchanged.
int MemSeek(void* source, ogg_int64_t offset, int whence) {
  auto* in = static_cast<MemoryIn*>(source);
  const int64_t size = static_cast<int64_t>(in->bytes->size());
  int64_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? in->pos + offset : size + offset;
  if (target < 0 || target > size) return -1;
  in->pos = target;
  return 0;
}

long MemTell(void* source) { return static_cast<long>(static_cast<MemoryIn*>(source)->pos); }

}  // namespace

std::vector<uint8_t> EncodeVorbis(const VorbisEncoding& encoding) {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, encoding.channels, encoding.sampleRate, encoding.quality) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "ENCODER", "mv tests");
  for (const std::string& tag : encoding.tags) vorbis_comment_add(&vc, tag.c_str());

  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, encoding.serial);

  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  // The flush forces the three header packets out before any audio, so audio starts on a fresh
  // page.
  ogg_page page;
  while (ogg_stream_flush(&os, &page)) AppendPage(out, page);

  // Moves every block the analyser has ready through bitrate management into packets, and emits
  // each page as soon as it fills. It is called after each chunk and once more after end of
  // stream.
  auto drain = [&] {
    ogg_packet op;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &page)) AppendPage(out, page);
      }
    }
  };

  uint32_t x = encoding.seed ? encoding.seed : 1;
  constexpr int64_t kChunk = 1023;
  for (int64_t done = 0; done < encoding.frames; done += kChunk) {
    const int64_t n = std::min(kChunk, encoding.frames - done);
    // The buffer is one float array per channel, filled non-interleaved.
    float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
    for (int64_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(done + i) / static_cast<double>(encoding.sampleRate);
      for (int c = 0; c < encoding.channels; ++c) {
        x = x * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(x >> 8) / (1 << 24)) * 2.0 - 1.0;
        buf[c][i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * (220.0 + 110.0 * c) * t) + 0.05 * noise);
      }
    }
    vorbis_analysis_wrote(&vd, static_cast<int>(n));
    drain();
  }
  // Writing zero frames marks end of stream, so the following drain emits the last blocks.
  vorbis_analysis_wrote(&vd, 0);
  drain();
  while (ogg_stream_flush(&os, &page)) AppendPage(out, page);

  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

VorbisReference DecodeVorbisReference(const std::vector<uint8_t>& file) {
  VorbisReference ref;
  MemoryIn in{&file, 0};
  OggVorbis_File vf;
  // There is no close callback: the MemoryIn lives on this stack frame and the vector belongs to
  // the caller.
  const ov_callbacks callbacks{&MemRead, &MemSeek, nullptr, &MemTell};
  if (ov_open_callbacks(&in, &vf, nullptr, 0, callbacks) < 0) return ref;
  const vorbis_info* info = ov_info(&vf, 0);
  ref.channels = info->channels;
  ref.sampleRate = info->rate;
  // The top-level channels, rate and pcmTotal describe link 0 only; links holds each link's own
  // values.
  ref.pcmTotal = ov_pcm_total(&vf, 0);
  for (long i = 0; i < ov_streams(&vf); ++i) {
    VorbisLinkPcm link;
    if (const vorbis_info* li = ov_info(&vf, static_cast<int>(i))) {
      link.channels = li->channels;
      link.sampleRate = li->rate;
    }
    link.pcmTotal = ov_pcm_total(&vf, static_cast<int>(i));
    ref.links.push_back(link);
  }
  // Right after opening a chained file whose first link is short, libvorbisfile starts
  // reading in the second link; position it at the first sample.
  ov_pcm_seek(&vf, 0);
  char buf[4096];
  int errors = 0;
  while (errors < 64) {
    int link = 0;
    // Requests little-endian (0), 16-bit words (2), signed (1). got is in bytes, so 4096 bytes add
    // 2048 samples.
    const long got = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &link);
    // A return of 0 is the end of the last link. Negative returns are holes, which are skipped, up
    // to 64 in total.
    if (got == 0) break;
    if (got < 0) {
      ++errors;
      continue;
    }
    const auto* s = reinterpret_cast<const int16_t*>(buf);
    // samples keeps only link 0, while links collects the samples of every link.
    if (link == 0) ref.samples.insert(ref.samples.end(), s, s + got / 2);
    if (link >= 0 && static_cast<size_t>(link) < ref.links.size()) {
      std::vector<int16_t>& to = ref.links[static_cast<size_t>(link)].samples;
      to.insert(to.end(), s, s + got / 2);
    }
  }
  // Set once the file has opened, even when the loop stopped after 64 errors.
  ref.ok = true;
  ov_clear(&vf);
  return ref;
}
