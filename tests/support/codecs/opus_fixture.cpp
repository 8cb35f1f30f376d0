/*
 * Encodes Ogg Opus in memory with libopusenc, using one encoder per link. All links are appended
 * to one vector, giving a chain of streams with serial numbers 1000, 1001 and so on. Decodes any
 * Ogg Opus bytes through libopusfile's memory reader into per-read pieces. WithLastGranule walks
 * an existing file's pages and rewrites the last page's granule position and CRC.
 */
#include "support/codecs/opus_fixture.h"

#include <opus/opusenc.h>
#include <ogg/ogg.h>
#include <opus/opusfile.h>

#include <algorithm>
#include <cmath>

namespace {

// The write callback for libopusenc: appends each page to the vector passed as user data and
// returns 0 for success.
int Write(void* user, const unsigned char* ptr, opus_int32 len) {
  auto* out = static_cast<std::vector<uint8_t>*>(user);
  out->insert(out->end(), ptr, ptr + len);
  return 0;
}

int Close(void*) { return 0; }

// The tones of the other fixtures, one per channel, with some noise.
std::vector<float> Signal(const OpusLink& link) {
  // Produces the same tones and generator as the other fixtures, as floats, timed at the link's
  // input rate.
  std::vector<float> pcm(static_cast<size_t>(link.frames * link.channels));
  uint32_t x = link.seed ? link.seed : 1;
  for (int64_t i = 0; i < link.frames; ++i) {
    const double t = static_cast<double>(i) / link.inputRateHz;
    for (int c = 0; c < link.channels; ++c) {
      x = x * 1664525u + 1013904223u;
      const double noise = (static_cast<double>(x >> 8) / (1 << 24)) * 2.0 - 1.0;
      pcm[static_cast<size_t>(i * link.channels + c)] =
          static_cast<float>(0.5 * std::sin(2.0 * M_PI * (220.0 + 110.0 * c) * t) + 0.05 * noise);
    }
  }
  return pcm;
}

OggOpusComments* Comments(const OpusLink& link) {
  OggOpusComments* comments = ope_comments_create();
  for (const std::string& tag : link.tags) {
    const size_t eq = tag.find('=');
    // Splits at the first '=', so "A=b=c" adds name A with value "b=c". A tag without '=' is
    // dropped.
    if (eq != std::string::npos) ope_comments_add(comments, tag.substr(0, eq).c_str(), tag.substr(eq + 1).c_str());
  }
  return comments;
}

}  // namespace

std::vector<uint8_t> EncodeOpus(const OpusEncoding& encoding) {
  std::vector<uint8_t> out;
  // Each link is a stream of its own (libopusenc chains only links of one channel count).
  int serial = 1000;
  for (const OpusLink& link : encoding.links) {
    OggOpusComments* comments = Comments(link);
    const OpusEncCallbacks callbacks{&Write, &Close};
    int error = 0;
    // Mapping family 0 covers mono and stereo; more than two channels need family 1.
    const int family = link.channels > 2 ? 1 : 0;
    OggOpusEnc* enc =
        ope_encoder_create_callbacks(&callbacks, &out, comments, link.inputRateHz, link.channels, family, &error);
    ope_comments_destroy(comments);
    if (!enc) return {};
    bool ok = ope_encoder_ctl(enc, OPE_SET_SERIALNO(serial++)) == OPE_OK &&
              ope_encoder_ctl(enc, OPUS_SET_BITRATE(encoding.bitrate)) == OPE_OK &&
              ope_encoder_ctl(enc, OPE_SET_HEADER_GAIN(encoding.headerGainQ8)) == OPE_OK;
    const std::vector<float> pcm = Signal(link);
    ok = ok && ope_encoder_write_float(enc, pcm.data(), static_cast<int>(link.frames)) == OPE_OK;
    ok = ok && ope_encoder_drain(enc) == OPE_OK;
    ope_encoder_destroy(enc);
    // A failure in any link returns an empty vector and discards the links already written.
    if (!ok) return {};
  }
  return out;
}

OpusReference DecodeOpusReference(const std::vector<uint8_t>& file) {
  OpusReference ref;
  int error = 0;
  OggOpusFile* of = op_open_memory(file.data(), file.size(), &error);
  if (!of) return ref;
  ref.pcmTotal = op_pcm_total(of, -1);
  // Holds 5760 frames (120 ms at 48 kHz) times 8 channels. op_read_float takes its size in samples
  // and returns frames per channel.
  std::vector<float> buf(5760 * 8);
  for (int errors = 0; errors < 64;) {
    int link = 0;
    const int got = op_read_float(of, buf.data(), static_cast<int>(buf.size()), &link);
    // A return of 0 means the end of the last link. Negative returns are holes, which are skipped,
    // and after 64 of them ok stays false.
    if (got == 0) {
      ref.ok = true;
      break;
    }
    if (got < 0) {
      ++errors;
      continue;
    }
    const int channels = op_channel_count(of, link);
    ref.channels.push_back(channels);
    // Stores got frames at the link's channel count, so 960 stereo frames become 1920 floats.
    ref.pieces.emplace_back(buf.begin(), buf.begin() + got * channels);
  }
  op_free(of);
  return ref;
}

std::vector<uint8_t> WithLastGranule(std::vector<uint8_t> file, int64_t granule) {
  // Pages in order: each is a 27-byte header, its segment table and its body.
  size_t at = 0, last = file.size();
  // Walks complete pages and stops at the first spot that is not one, so last ends at the start of
  // the final complete page.
  while (at + 27 <= file.size() && std::equal(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 4, "OggS")) {
    size_t body = 0;
    const size_t segments = file[at + 26];
    for (size_t i = 0; i < segments && at + 27 + i < file.size(); ++i) body += file[at + 27 + i];
    const size_t next = at + 27 + segments + body;
    if (next > file.size()) break;
    last = at;
    at = next;
  }
  // If there is no complete page, the file is returned unchanged.
  if (last == file.size()) return file;
  // The granule position is header bytes 6 to 13, little-endian; a negative value is stored as its
  // two's complement.
  for (int i = 0; i < 8; ++i) file[last + 6 + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint64_t>(granule) >> (8 * i));
  const size_t headerBytes = 27 + file[last + 26];
  ogg_page page{};
  page.header = file.data() + last;
  page.header_len = static_cast<long>(headerBytes);
  page.body = file.data() + last + headerBytes;
  // at is the end of that page, so the body length is whatever follows its header.
  page.body_len = static_cast<long>(at - last - headerBytes);
  // Recomputes the page CRC over header and body, in place in the vector.
  ogg_page_checksum_set(&page);
  return file;
}
