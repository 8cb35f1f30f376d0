// Test fixture: Ogg Vorbis files made in memory with libvorbisenc, and a straight reference
// decode with libvorbisfile's ov_read to compare our source against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VorbisEncoding {
  int channels = 2;
  long sampleRate = 44100;
  int64_t frames = 44100;
  float quality = 0.3f;
  int serial = 1;  // logical stream serial number; chained files need distinct ones
  uint32_t seed = 1;
  std::vector<std::string> tags;  // "NAME=value"
};

// One logical stream; append two to make a chained file.
std::vector<uint8_t> EncodeVorbis(const VorbisEncoding& encoding);

// One logical stream of the file as libvorbisfile sees it, and what ov_read decoded of it.
struct VorbisLinkPcm {
  int channels = 0;
  long sampleRate = 0;
  int64_t pcmTotal = -1;         // ov_pcm_total of the link
  std::vector<int16_t> samples;  // interleaved 16-bit
};

struct VorbisReference {
  bool ok = false;
  int channels = 0;
  long sampleRate = 0;
  int64_t pcmTotal = -1;         // ov_pcm_total of the first logical stream
  std::vector<int16_t> samples;  // interleaved 16-bit, first logical stream only
  std::vector<VorbisLinkPcm> links;  // every logical stream, in order
};

// ov_open_callbacks over the bytes, then an ov_read loop (4096-byte reads, holes skipped) to
// the end of the last logical stream.
VorbisReference DecodeVorbisReference(const std::vector<uint8_t>& file);
