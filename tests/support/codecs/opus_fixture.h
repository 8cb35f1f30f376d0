// Test fixture: Ogg Opus files made in memory with libopusenc (one link, or a chain of links
// with their own channel counts and input rates), and a straight reference decode with
// libopusfile to compare our source against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OpusLink {
  int channels = 2;
  int inputRateHz = 48000;  // what the encoder is given; Opus itself always runs at 48 kHz
  int64_t frames = 48000;   // at inputRateHz
  uint32_t seed = 1;
  std::vector<std::string> tags;  // "NAME=value"
};

struct OpusEncoding {
  std::vector<OpusLink> links = {OpusLink{}};
  int bitrate = 96000;
  int headerGainQ8 = 0;  // the output gain in the header, dB in Q7.8
};

// The whole file, links one after the other; empty if the encoder refused the settings.
std::vector<uint8_t> EncodeOpus(const OpusEncoding& encoding);

struct OpusReference {
  bool ok = false;
  int64_t pcmTotal = -1;  // op_pcm_total over every link, 48 kHz frames
  // Per decoded piece: the link's channel count and its op_read_float samples.
  std::vector<int> channels;
  std::vector<std::vector<float>> pieces;
};

// op_open_memory over the bytes, then an op_read_float loop (header gain applied, holes
// skipped) to the end of the last link.
OpusReference DecodeOpusReference(const std::vector<uint8_t>& file);

// The Ogg file with the granule position of its last page set to `granule` (its CRC made
// valid again): a file whose stated length is whatever a crafted page says.
std::vector<uint8_t> WithLastGranule(std::vector<uint8_t> file, int64_t granule);
