// FlacTailProbe: the length of a FLAC stream from its last frame header, on streams from
// libFLAC's encoder with STREAMINFO's total left at 0, and on hand-made frame headers.
#include "engine/decoders/flac_tail_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/decoders/mv_stream.h"
#include "support/codecs/flac_fixture.h"

namespace {

// What follows "fLaC" and STREAMINFO in a stream without other metadata blocks.
constexpr int64_t kFirstFrameByte = 4 + 4 + 34;

FlacTailProbe::StreamInfo InfoOf(const FlacEncoding& spec) {
  return {spec.blocksize, spec.blocksize, 0, spec.sampleRate, spec.channels, spec.bits};
}

FlacEncoding Bare(uint32_t channels, uint32_t bits, uint32_t rate, uint32_t blocksize, int64_t frames) {
  FlacEncoding s;
  s.channels = channels, s.bits = bits, s.sampleRate = rate, s.blocksize = blocksize, s.frames = frames;
  s.writeTotal = false, s.seekTable = false, s.paddingBlocks = 0;
  return s;
}

std::optional<uint64_t> Probe(const FlacTailProbe::StreamInfo& info, const std::vector<uint8_t>& bytes,
                              int64_t firstFrameByte = kFirstFrameByte) {
  IMvStream* stream = OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()));
  const std::optional<uint64_t> total = FlacTailProbe(info).TotalSamples(*stream, firstFrameByte);
  FreeStream(stream);
  return total;
}

// Block sizes of every header coding (a table code, 8 and 16 bits stored), sample rates of
// every coding (a table code, kHz, Hz, tens of Hz), the last frame shorter than the rest or
// not, one frame only, and frame numbers that need several bytes.
TEST(FlacTailProbe, FindsTheLengthOfEncodedStreams) {
  const FlacEncoding cases[] = {
      Bare(2, 16, 44100, 4096, 88323),  Bare(2, 16, 44100, 4096, 4096 * 20),
      Bare(1, 8, 8000, 192, 50000),     Bare(1, 16, 22050, 1152, 300000),
      Bare(2, 24, 96000, 4608, 20001),  Bare(2, 16, 44100, 200, 9999),
      Bare(6, 16, 48000, 4000, 30011),  Bare(2, 16, 37000, 2048, 10000),
      Bare(1, 16, 65535, 2048, 10000),  Bare(1, 16, 100010, 2048, 10000),
      Bare(2, 16, 44100, 4096, 1000),   Bare(8, 24, 44100, 65535, 140000),
      Bare(1, 4, 44100, 16, 40000),     Bare(2, 32, 44100, 1024, 7777),
  };
  for (const FlacEncoding& spec : cases) {
    SCOPED_TRACE(std::to_string(spec.channels) + "ch " + std::to_string(spec.bits) + " bits, block " +
                 std::to_string(spec.blocksize) + ", " + std::to_string(spec.sampleRate) + " Hz, " +
                 std::to_string(spec.frames) + " frames");
    const std::vector<uint8_t> file = EncodeFlac(spec);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(DecodeFlacReference(file).totalSamples, 0u);
    EXPECT_EQ(Probe(InfoOf(spec), file), static_cast<uint64_t>(spec.frames));
    // Data after the last frame (a tag): the last header whose CRC-8 matches still tells.
    std::vector<uint8_t> tagged = file;
    const std::string tag = "TAG" + std::string(125, 'x');
    tagged.insert(tagged.end(), tag.begin(), tag.end());
    EXPECT_EQ(Probe(InfoOf(spec), tagged), static_cast<uint64_t>(spec.frames));
  }
}

TEST(FlacTailProbe, HeadersThatDoNotBelongToTheStreamAreNotTaken) {
  const FlacEncoding spec = Bare(2, 16, 44100, 4096, 4096 * 12);  // the last block is whole
  const std::vector<uint8_t> file = EncodeFlac(spec);
  struct Case {
    const char* name;
    FlacTailProbe::StreamInfo info;
  };
  FlacTailProbe::StreamInfo mono = InfoOf(spec), deeper = InfoOf(spec), slower = InfoOf(spec),
                            smallerBlocks = InfoOf(spec), variableSizes = InfoOf(spec);
  mono.channels = 1;
  deeper.bits = 24;
  slower.sampleRateHz = 22050;
  smallerBlocks.maxBlockFrames = smallerBlocks.minBlockFrames = 1024;
  variableSizes.minBlockFrames = 1024;  // frame numbers then say nothing about samples
  for (const Case& c : {Case{"mono", mono}, Case{"24 bits", deeper}, Case{"22050 Hz", slower},
                        Case{"blocks of 1024", smallerBlocks}, Case{"variable block sizes", variableSizes}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Probe(c.info, file), std::nullopt);
  }
}

TEST(FlacTailProbe, NothingToFindAnswersNothing) {
  const FlacEncoding spec = Bare(2, 16, 44100, 4096, 50000);
  const std::vector<uint8_t> file = EncodeFlac(spec);
  std::vector<uint8_t> zeroed = file;
  std::fill(zeroed.begin() + kFirstFrameByte, zeroed.end(), 0);
  EXPECT_EQ(Probe(InfoOf(spec), zeroed), std::nullopt);
  // The metadata is never searched: a stream that ends before its first frame has none.
  EXPECT_EQ(Probe(InfoOf(spec), file, static_cast<int64_t>(file.size()) - 1), std::nullopt);
  EXPECT_EQ(Probe(InfoOf(spec), std::vector<uint8_t>(3, 0xFF)), std::nullopt);
  EXPECT_EQ(Probe(InfoOf(spec), file, -1), std::nullopt);
}

// ---- Hand-made headers ----

// Test-side CRCs, checked against the published check values of these CRCs (over "123456789").
uint8_t TestCrc8(const std::vector<uint8_t>& b) {
  uint32_t crc = 0;
  for (uint8_t v : b)
    for (int bit = 7; bit >= 0; --bit) crc = ((crc << 1) ^ ((((crc >> 7) ^ (v >> bit)) & 1) ? 0x07 : 0)) & 0xFF;
  return static_cast<uint8_t>(crc);
}
uint16_t TestCrc16(const std::vector<uint8_t>& b) {
  uint32_t crc = 0;
  for (uint8_t v : b)
    for (int bit = 7; bit >= 0; --bit) crc = ((crc << 1) ^ ((((crc >> 15) ^ (v >> bit)) & 1) ? 0x8005 : 0)) & 0xFFFF;
  return static_cast<uint16_t>(crc);
}

TEST(FlacTailProbe, TestCrcsAreTheStandardOnes) {
  const std::vector<uint8_t> check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(TestCrc8(check), 0xF4);
  EXPECT_EQ(TestCrc16(check), 0xFEE8);
}

// A frame header with the given sync byte 1, codes and coded number bytes, its CRC-8 appended.
std::vector<uint8_t> Header(uint8_t strategy, uint8_t codes2, uint8_t codes3, std::vector<uint8_t> rest) {
  // Sized first: inserting into the 4-byte vector trips GCC 12's -Warray-bounds at -O3.
  std::vector<uint8_t> h(4 + rest.size());
  h[0] = 0xFF;
  h[1] = strategy;
  h[2] = codes2;
  h[3] = codes3;
  std::copy(rest.begin(), rest.end(), h.begin() + 4);
  h.push_back(TestCrc8(h));
  return h;
}

TEST(FlacTailProbe, ReadsEveryCodingOfTheHeader) {
  const FlacTailProbe::StreamInfo stereo16 = {4096, 4096, 0, 44100, 2, 16};
  const FlacTailProbe::StreamInfo variable = {16, 65535, 0, 44100, 2, 16};
  struct Case {
    const char* name;
    FlacTailProbe::StreamInfo info;
    std::vector<uint8_t> header;
    std::optional<uint64_t> endSample;
  };
  const Case cases[] = {
      {"frame 0, 4096 from the table", stereo16, Header(0xF8, 0xC9, 0x18, {0x00}), 4096},
      {"frame 0x7FFFFFFF in six bytes", stereo16, Header(0xF8, 0xC9, 0x18, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}),
       uint64_t{0x7FFFFFFF} * 4096 + 4096},
      {"frame 200, mid/side, 1000 frames stored in 16 bits", stereo16, Header(0xF8, 0x79, 0xA8, {0xC3, 0x88, 0x03, 0xE7}),
       200 * 4096 + 1000},
      {"sample number 2^35 + 5 in seven bytes, 77 stored in 8 bits, 44 kHz: not the stream's rate", variable,
       Header(0xF9, 0x6C, 0x18, {0xFE, 0xA0, 0x80, 0x80, 0x80, 0x80, 0x85, 76, 44}), std::nullopt},
      {"sample number 2^35 + 5, 77 frames, 44100 in Hz", variable,
       Header(0xF9, 0x6D, 0x18, {0xFE, 0xA0, 0x80, 0x80, 0x80, 0x80, 0x85, 76, 0xAC, 0x44}),
       (uint64_t{1} << 35) + 5 + 77},
      {"sample number 70000, 576 frames, 4410 tens of Hz", variable,
       Header(0xF9, 0x2E, 0x18, {0xF0, 0x91, 0x85, 0xB0, 0x11, 0x3A}), 70000 + 576},
      {"a frame number in seven bytes", stereo16, Header(0xF8, 0xC9, 0x18, {0xFE, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81}),
       std::nullopt},
      {"a continuation byte out of place", stereo16, Header(0xF8, 0xC9, 0x18, {0xC1, 0x41}), std::nullopt},
      {"block size code 0", stereo16, Header(0xF8, 0x09, 0x18, {0x00}), std::nullopt},
      {"sample rate code 15", stereo16, Header(0xF8, 0xCF, 0x18, {0x00}), std::nullopt},
      {"channel code 11", stereo16, Header(0xF8, 0xC9, 0xB8, {0x00}), std::nullopt},
      {"sample size code 3", stereo16, Header(0xF8, 0xC9, 0x16, {0x00}), std::nullopt},
      {"reserved bit set", stereo16, Header(0xF8, 0xC9, 0x19, {0x00}), std::nullopt},
      {"larger than the stream's blocks", stereo16, Header(0xF8, 0x79, 0x18, {0x00, 0x1F, 0xFF}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> h = c.header;
    h.resize(h.size() + 8, 0);  // the frame's data follows
    const std::optional<FlacTailProbe::Header> parsed = FlacTailProbe(c.info).ParseHeader(h.data(), h.size());
    ASSERT_EQ(parsed.has_value(), c.endSample.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->endSample, *c.endSample);
    EXPECT_EQ(parsed->bytes, c.header.size());
    // The CRC-8 covers every byte before it.
    for (size_t i = 0; i + 1 < c.header.size(); ++i) {
      std::vector<uint8_t> damaged = h;
      damaged[i] ^= 0x10;
      EXPECT_FALSE(FlacTailProbe(c.info).ParseHeader(damaged.data(), damaged.size())) << "byte " << i;
    }
  }
}

// The last whole frame counts, not a later header-like pattern inside its data.
TEST(FlacTailProbe, PrefersTheHeaderWhoseFrameRunsToTheEndWithItsCrc16) {
  const FlacTailProbe::StreamInfo info = {16, 65535, 0, 44100, 2, 16};
  const std::vector<uint8_t> last = Header(0xF9, 0x79, 0x18, {0xE1, 0x80, 0x80, 0x03, 0xE7});  // sample 4096, 1000 frames
  const std::vector<uint8_t> inData = Header(0xF9, 0x79, 0x18, {0xE1, 0x90, 0x80, 0x00, 0x09});  // sample 5120, 10 frames
  std::vector<uint8_t> frame = last;
  frame.insert(frame.end(), 300, 0x11);
  frame.insert(frame.end(), inData.begin(), inData.end());
  frame.insert(frame.end(), 200, 0x22);
  const uint16_t crc = TestCrc16(frame);
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  frame.push_back(static_cast<uint8_t>(crc));
  std::vector<uint8_t> stream(1000, 0x33);
  stream.insert(stream.end(), frame.begin(), frame.end());
  EXPECT_EQ(Probe(info, stream, 0), uint64_t{5096});
  // Without a matching CRC-16 the header nearest the end is all there is to go by.
  stream.back() ^= 1;
  EXPECT_EQ(Probe(info, stream, 0), uint64_t{5130});
}

}  // namespace
