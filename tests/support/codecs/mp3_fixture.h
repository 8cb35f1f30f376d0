// Test fixture: MP3 files made in memory with libmp3lame (with its LAME/Xing header, so that a
// gapless decoder knows the encoder delay and padding), and a straight reference decode with
// libmpg123 to compare our source against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Mp3Encoding {
  int channels = 2;
  int sampleRate = 44100;
  int64_t frames = 44100;
  bool vbr = false;
  int bitrateKbps = 128;  // CBR; VBR uses the quality instead
  int vbrQuality = 4;     // 0 best .. 9
  uint32_t seed = 1;
  bool id3v2 = false;  // a tag in front with the title, artist and album below
  bool id3v1 = false;  // the 128-byte tag at the end
  std::string title = "Test tone", artist = "MV tests", album = "Fixtures";
};

// The whole file; empty if the encoder refused the settings.
std::vector<uint8_t> EncodeMp3(const Mp3Encoding& encoding);

struct Mp3Reference {
  bool ok = false;  // opened and decoded to the end
  int channels = 0;
  long sampleRate = 0;
  std::vector<int16_t> samples;  // interleaved 16-bit, gapless
};

// libmpg123 over the bytes (gapless, 16-bit at the stream's rate), mpg123_read to the end,
// damaged frames skipped as libmpg123 skips them.
Mp3Reference DecodeMp3Reference(const std::vector<uint8_t>& file);

// ---- Crafted damage (for MPEG-1 Layer III files as EncodeMp3 makes them) ----

// The byte offsets of the file's frames, its LAME/Xing frame first, found by walking the frame
// headers from the first one (after an ID3v2 tag); the walk stops at the first byte that is
// not a header where one should be.
std::vector<int64_t> Mp3FrameOffsets(const std::vector<uint8_t>& file);
// The file with its Xing frame count raised (or lowered) by `delta`; with `refreshChecksum` the
// LAME header's checksum is made to match again, as an encoder that wrote a wrong count would.
std::vector<uint8_t> Mp3WithFrameCountOff(const std::vector<uint8_t>& file, int32_t delta, bool refreshChecksum);
// The file with the sync bits of `count` frames from frame `first` (an index into
// Mp3FrameOffsets) cleared: their headers no longer read as headers.
std::vector<uint8_t> Mp3WithSyncBroken(const std::vector<uint8_t>& file, size_t first, size_t count);
// `bytes` of pseudo-random garbage (seeded), for inserting or overwriting.
std::vector<uint8_t> Garbage(size_t bytes, uint32_t seed);
