// Test fixture: FLAC files made in memory with libFLAC's encoder, and a straight reference
// decode with libFLAC's stream decoder to compare our source against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FlacEncoding {
  uint32_t channels = 2;
  uint32_t bits = 16;
  uint32_t sampleRate = 44100;
  uint32_t blocksize = 4096;  // frames per FLAC frame (the last one may be shorter)
  int64_t frames = 44100;
  uint32_t seed = 1;
  uint32_t compression = 5;
  bool writeTotal = true;  // false: STREAMINFO's total stays 0, as from an unseekable encode
  bool seekTable = true;
  int paddingBlocks = 1;
  std::vector<std::string> tags;  // VORBIS_COMMENT entries "NAME=value"; empty: no such block
  bool applicationBlock = false;
  bool ogg = false;  // FLAC in an Ogg container (libFLAC's Ogg encoder)
};

// Interleaved samples within the depth's range: a different tone per channel, some noise and
// occasional full-scale peaks of both signs.
std::vector<int32_t> FlacTestSignal(const FlacEncoding& encoding);
// The whole file; empty if the encoder refused the settings.
std::vector<uint8_t> EncodeFlac(const FlacEncoding& encoding, const std::vector<int32_t>& interleaved);
std::vector<uint8_t> EncodeFlac(const FlacEncoding& encoding);

// An ID3v2 tag as taggers put in front of a FLAC stream: version 3, or version 4 with the
// footer flag (and the 10-byte footer), a title frame, then padding up to `bodyBytes` after the
// 10-byte header; the size field is synchsafe (7 bits per byte).
std::vector<uint8_t> Id3v2Tag(bool footer, uint32_t bodyBytes);

struct FlacReference {
  bool ok = false;  // the decode ran to the end of the stream without failing
  uint32_t channels = 0;
  uint32_t bits = 0;
  uint32_t sampleRate = 0;
  uint64_t totalSamples = 0;     // STREAMINFO
  std::vector<int32_t> samples;  // interleaved, every frame libFLAC delivered
};

// process_until_end_of_stream over the bytes (with libFLAC's Ogg decoder when they begin with
// "OggS").
FlacReference DecodeFlacReference(const std::vector<uint8_t>& file);
