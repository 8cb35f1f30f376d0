/*
 * Makes FLAC and Ogg FLAC files entirely in memory and decodes them back as a reference. The
 * encoder writes through callbacks into MemoryOut, whose seek and tell let libFLAC go back and
 * rewrite header blocks at the end. The decoder reads MemoryIn and gathers samples and STREAMINFO
 * into a FlacReference. FlacTestSignal makes the default input from a seeded generator, so the
 * same settings give the same samples. Id3v2Tag builds a tag for callers to put in front of an
 * encoded stream.
 */
#include "support/codecs/flac_fixture.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The encoder's output, with seek and tell so that it can rewrite STREAMINFO and the seek
// table at the end.
struct MemoryOut {
  // pos can move back through EncSeek, so later writes overwrite earlier bytes instead of
  // appending.
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

FLAC__StreamEncoderWriteStatus EncWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                        uint32_t, uint32_t, void* client) {
  auto* out = static_cast<MemoryOut*>(client);
  // The buffer grows only when a write runs past its end; a rewrite inside it keeps the size.
  if (out->pos + bytes > out->bytes.size()) out->bytes.resize(out->pos + bytes);
  std::memcpy(out->bytes.data() + out->pos, buffer, bytes);
  out->pos += bytes;
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus EncSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
  auto* out = static_cast<MemoryOut*>(client);
  // A seek to exactly the end is allowed, but any offset beyond it is refused.
  if (offset > out->bytes.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  out->pos = static_cast<size_t>(offset);
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

// The Ogg encoder reads back the page that holds STREAMINFO to rewrite it at the end.
FLAC__StreamEncoderReadStatus EncRead(const FLAC__StreamEncoder*, FLAC__byte buffer[], size_t* bytes, void* client) {
  auto* out = static_cast<MemoryOut*>(client);
  // The inner min keeps the subtraction from wrapping around if pos were past the end.
  const size_t n = std::min(*bytes, out->bytes.size() - std::min(out->pos, out->bytes.size()));
  std::memcpy(buffer, out->bytes.data() + out->pos, n);
  out->pos += n;
  *bytes = n;
  return n ? FLAC__STREAM_ENCODER_READ_STATUS_CONTINUE : FLAC__STREAM_ENCODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamEncoderTellStatus EncTell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
  *offset = static_cast<MemoryOut*>(client)->pos;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

struct MemoryIn {
  const std::vector<uint8_t>* bytes;
  size_t pos = 0;
  // The decode callbacks write samples and STREAMINFO into this result.
  FlacReference* ref;
};

FLAC__StreamDecoderReadStatus DecRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                      void* client) {
  auto* in = static_cast<MemoryIn*>(client);
  // pos only ever grows by n, so it never passes the end and the subtraction stays non-negative.
  const size_t n = std::min(*bytes, in->bytes->size() - in->pos);
  std::memcpy(buffer, in->bytes->data() + in->pos, n);
  in->pos += n;
  *bytes = n;
  return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderWriteStatus DecWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* client) {
  // libFLAC delivers one array per channel; this loop interleaves them frame by frame, so stereo
  // gives L0 R0 L1 R1 and so on.
  auto& out = static_cast<MemoryIn*>(client)->ref->samples;
  for (uint32_t i = 0; i < frame->header.blocksize; ++i)
    for (uint32_t c = 0; c < frame->header.channels; ++c) out.push_back(buffer[c][i]);
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void DecMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) {
  if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  FlacReference& ref = *static_cast<MemoryIn*>(client)->ref;
  ref.channels = metadata->data.stream_info.channels;
  ref.bits = metadata->data.stream_info.bits_per_sample;
  ref.sampleRate = metadata->data.stream_info.sample_rate;
  ref.totalSamples = metadata->data.stream_info.total_samples;
}

// Decode errors are ignored here. Whether the decode succeeded is decided afterwards from the
// decoder's final state.
void DecError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

}  // namespace

std::vector<int32_t> FlacTestSignal(const FlacEncoding& encoding) {
  // The limits of the signed range: 16 bits give maxv 32767 and minv -32768.
  const int64_t maxv = (int64_t{1} << (encoding.bits - 1)) - 1;
  const int64_t minv = -maxv - 1;
  std::vector<int32_t> out(static_cast<size_t>(encoding.frames * encoding.channels));
  // A seed of 0 becomes 1.
  uint32_t x = encoding.seed ? encoding.seed : 1;
  size_t k = 0;
  for (int64_t i = 0; i < encoding.frames; ++i) {
    for (uint32_t c = 0; c < encoding.channels; ++c) {
      // A linear congruential step for every sample, so the noise depends only on the seed and the
      // sample order.
      x = x * 1664525u + 1013904223u;
      // The top 24 bits of x are scaled into [-1, 1).
      const double noise = (static_cast<double>(x >> 8) / (1 << 24)) * 2.0 - 1.0;
      // Channel c plays 110(c + 1) + 7c Hz, so channel 0 plays 110 Hz and channel 1 plays 227 Hz.
      // The phase always uses 44100 whatever the sample rate is.
      const double tone = std::sin(2.0 * M_PI * (110.0 * (c + 1) + 7.0 * c) * static_cast<double>(i) / 44100.0);
      // Tone plus noise reach at most 0.8 of full scale before the forced peaks.
      int64_t v = std::llround((0.6 * tone + 0.2 * noise) * static_cast<double>(maxv));
      // Forced peaks: channel 0 hits maxv at frames 17, 1026, 2035 and so on, and minv when i %
      // 1013 is 29. The clamp below keeps every value in range.
      if (i % 1009 == 17 + c) v = maxv;
      if (i % 1013 == 29 + c) v = minv;
      out[k++] = static_cast<int32_t>(std::clamp(v, minv, maxv));
    }
  }
  return out;
}

std::vector<uint8_t> EncodeFlac(const FlacEncoding& encoding) { return EncodeFlac(encoding, FlacTestSignal(encoding)); }

std::vector<uint8_t> EncodeFlac(const FlacEncoding& encoding, const std::vector<int32_t>& interleaved) {
  FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
  if (!enc) return {};
  FLAC__stream_encoder_set_channels(enc, encoding.channels);
  FLAC__stream_encoder_set_bits_per_sample(enc, encoding.bits);
  FLAC__stream_encoder_set_sample_rate(enc, encoding.sampleRate);
  FLAC__stream_encoder_set_compression_level(enc, encoding.compression);
  FLAC__stream_encoder_set_blocksize(enc, encoding.blocksize);
  // Turning the streamable subset off lets the encoder accept settings outside that subset instead
  // of refusing them.
  FLAC__stream_encoder_set_streamable_subset(enc, false);
  FLAC__stream_encoder_set_verify(enc, false);
  if (encoding.writeTotal) FLAC__stream_encoder_set_total_samples_estimate(enc, static_cast<FLAC__uint64>(encoding.frames));

  std::vector<FLAC__StreamMetadata*> metadata;
  // A seek table needs the total, so it is built only when the total is written. It has a point
  // every three blocks (every 12288 samples for a blocksize of 4096), and sorting with compaction
  // merges duplicate points.
  if (encoding.seekTable && encoding.writeTotal) {
    FLAC__StreamMetadata* st = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
    FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
        st, encoding.blocksize * 3, static_cast<FLAC__uint64>(encoding.frames));
    FLAC__metadata_object_seektable_template_sort(st, true);
    metadata.push_back(st);
  }
  if (!encoding.tags.empty()) {
    FLAC__StreamMetadata* vc = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    for (const std::string& tag : encoding.tags) {
      FLAC__StreamMetadata_VorbisComment_Entry entry;
      entry.length = static_cast<FLAC__uint32>(tag.size());
      // The entry points into the string, but appending with copy true gives the block its own
      // copy.
      entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(tag.c_str()));
      FLAC__metadata_object_vorbiscomment_append_comment(vc, entry, true);
    }
    metadata.push_back(vc);
  }
  if (encoding.applicationBlock) {
    FLAC__StreamMetadata* app = FLAC__metadata_object_new(FLAC__METADATA_TYPE_APPLICATION);
    std::memcpy(app->data.application.id, "mvtt", 4);
    static const FLAC__byte kData[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    FLAC__metadata_object_application_set_data(app, const_cast<FLAC__byte*>(kData), sizeof kData, true);
    metadata.push_back(app);
  }
  // Padding blocks get different sizes: 100, 137, 174 bytes and so on.
  for (int i = 0; i < encoding.paddingBlocks; ++i) {
    FLAC__StreamMetadata* pad = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
    pad->length = 100u + 37u * static_cast<unsigned>(i);
    metadata.push_back(pad);
  }
  // The encoder keeps pointers to these blocks, so they are deleted only after finish.
  if (!metadata.empty())
    FLAC__stream_encoder_set_metadata(enc, metadata.data(), static_cast<uint32_t>(metadata.size()));

  MemoryOut out;
  // Without seek and tell, libFLAC cannot go back to rewrite STREAMINFO, which is what leaves the
  // total at 0 for writeTotal false.
  const auto seek = encoding.writeTotal ? &EncSeek : nullptr;
  const auto tell = encoding.writeTotal ? &EncTell : nullptr;
  // The Ogg encoder also needs the read callback, so it too is given only when writeTotal is set.
  bool ok = (encoding.ogg ? FLAC__stream_encoder_init_ogg_stream(enc, encoding.writeTotal ? &EncRead : nullptr, &EncWrite, seek,
                                                              tell, nullptr, &out)
                      : FLAC__stream_encoder_init_stream(enc, &EncWrite, seek, tell, nullptr, &out)) ==
            FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  // Samples are fed in chunks of 4099 frames: 44100 frames make ten full chunks (40990 frames) and
  // one of 3110.
  constexpr int64_t kChunk = 4099;
  for (int64_t done = 0; ok && done < encoding.frames; done += kChunk) {
    const int64_t n = std::min(kChunk, encoding.frames - done);
    // interleaved must hold at least frames * channels samples.
    ok = FLAC__stream_encoder_process_interleaved(enc, interleaved.data() + done * encoding.channels,
                                                  static_cast<uint32_t>(n));
  }
  // finish runs even after a failed chunk, and ok stays false if either step failed.
  ok = FLAC__stream_encoder_finish(enc) && ok;
  FLAC__stream_encoder_delete(enc);
  for (FLAC__StreamMetadata* m : metadata) FLAC__metadata_object_delete(m);
  return ok ? out.bytes : std::vector<uint8_t>{};
}

std::vector<uint8_t> Id3v2Tag(bool footer, uint32_t bodyBytes) {
  // The header is "ID3", the version byte (4 or 3), revision 0, and flags 0x10 (footer present) or
  // 0.
  std::vector<uint8_t> tag = {'I', 'D', '3', static_cast<uint8_t>(footer ? 4 : 3), 0,
                              static_cast<uint8_t>(footer ? 0x10 : 0)};
  // A synchsafe size, 7 bits per byte: 500 becomes 0, 0, 3, 116, since 3 * 128 + 116 = 500.
  for (int shift : {21, 14, 7, 0}) tag.push_back(static_cast<uint8_t>((bodyBytes >> shift) & 0x7F));
  const std::string title = "\x03Test tone";  // UTF-8
  // The TIT2 frame header: four size bytes with only the low one used, which fits this short
  // title, then two flag bytes.
  tag.insert(tag.end(), {'T', 'I', 'T', '2', 0, 0, 0, static_cast<uint8_t>(title.size()), 0, 0});
  tag.insert(tag.end(), title.begin(), title.end());
  // The tag is padded with zeros to the 10-byte header plus bodyBytes. It needs bodyBytes of at
  // least 20 to keep the whole title frame.
  tag.resize(10 + bodyBytes, 0);  // padding
  // The footer repeats the header's size bytes under the reversed "3DI" identifier.
  if (footer) tag.insert(tag.end(), {'3', 'D', 'I', 4, 0, 0x10, tag[6], tag[7], tag[8], tag[9]});
  return tag;
}

FlacReference DecodeFlacReference(const std::vector<uint8_t>& file) {
  FlacReference ref;
  FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
  if (!dec) return ref;
  MemoryIn in{&file, 0, &ref};
  // The Ogg decoder is chosen when the first four bytes are "OggS".
  const bool ogg = file.size() >= 4 && std::memcmp(file.data(), "OggS", 4) == 0;
  const auto init = ogg ? &FLAC__stream_decoder_init_ogg_stream : &FLAC__stream_decoder_init_stream;
  // No seek, tell, length or eof callbacks are given, so the decoder only reads forward through
  // the bytes.
  if (init(dec, &DecRead, nullptr, nullptr, nullptr, nullptr, &DecWrite, &DecMetadata, &DecError, &in) ==
      FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    // ok needs both a successful run and the decoder actually ending in END_OF_STREAM.
    ref.ok = FLAC__stream_decoder_process_until_end_of_stream(dec) &&
             FLAC__stream_decoder_get_state(dec) == FLAC__STREAM_DECODER_END_OF_STREAM;
  }
  FLAC__stream_decoder_delete(dec);
  return ref;
}
