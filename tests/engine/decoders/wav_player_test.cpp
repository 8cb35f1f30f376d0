// WavPlayer and LoadWav beyond the decoder contract (decoder_contract_test.cpp): the RIFF walk,
// header checks, delivered formats, what Seek answers, diagnostics and bad input.
#include "engine/decoders/wav_player.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/debug_log.h"
#include "engine/decoders/downmix.h"
#include "engine/decoders/mv_stream.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

enum class Kind { File, Memory };

// A loaded (or refused) WAV with everything it depends on kept alive.
struct Loaded {
  std::vector<uint8_t> bytes;
  std::unique_ptr<TempDir> dir;
  IMvStream* stream = nullptr;
  MvRef<WavPlayer> held;        // frees the stream with the player
  WavPlayer* player = nullptr;  // held's, null when refused
  std::string why;              // the loader's reason when it refused a WAV
  ~Loaded() {
    if (!held) FreeStream(stream);
  }
};

std::unique_ptr<Loaded> LoadBytes(std::vector<uint8_t> bytes, Kind kind = Kind::Memory) {
  auto l = std::make_unique<Loaded>();
  l->bytes = std::move(bytes);
  if (kind == Kind::Memory) {
    l->stream = OpenMemoryStream(l->bytes.data(), static_cast<int64_t>(l->bytes.size()));
  } else {
    l->dir = std::make_unique<TempDir>();
    const std::string path = l->dir->File("t.wav");
    EXPECT_TRUE(WriteFile(path, l->bytes));
    l->stream = OpenFileStream(path);
  }
  l->held = LoadWav(l->stream, &l->why);
  l->player = l->held.get();
  return l;
}

// Reads in `chunk`-byte requests until one comes back short (or `limit` bytes); checks that no
// request answers more than it asked for.
std::vector<uint8_t> ReadAll(IMvMusic* m, int32_t chunk, int64_t limit = 1 << 24) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> buf(static_cast<size_t>(chunk));
  while (static_cast<int64_t>(out.size()) < limit) {
    const int32_t n = m->FillBuffer(buf.data(), chunk);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, chunk);
    out.insert(out.end(), buf.begin(), buf.begin() + std::clamp(n, 0, chunk));
    if (n < chunk) break;
  }
  return out;
}

std::vector<uint8_t> Fill(IMvMusic* m, int32_t n, int32_t* got = nullptr) {
  std::vector<uint8_t> buf(static_cast<size_t>(n), 0xCD);
  const int32_t r = m->FillBuffer(buf.data(), n);
  if (got) *got = r;
  buf.resize(static_cast<size_t>(std::max(r, 0)));
  return buf;
}

std::vector<float> AsFloats(const std::vector<uint8_t>& b) {
  std::vector<float> f(b.size() / 4);
  std::memcpy(f.data(), b.data(), f.size() * 4);
  return f;
}

std::vector<uint8_t> Stereo16(int64_t frames, uint32_t seed = 1) { return Pcm16(TestPattern16(frames, 2, seed)); }

std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
  return std::vector<uint8_t>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n));
}

std::string CaptureLog(const std::function<void()>& f) {
  Mv_SetVerbose(1);
  testing::internal::CaptureStdout();
  f();
  std::string out = testing::internal::GetCapturedStdout();
  Mv_SetVerbose(0);
  return out;
}

// --- What a loaded file reports, from either kind of stream -----------------------------------
// (Fills, ends, loops and seeks of every delivered format: decoder_contract_test.cpp.)

class WavKindTest : public testing::TestWithParam<Kind> {};

TEST_P(WavKindTest, Stereo16IsDeliveredAsStoredWhateverTheRequestSize) {
  const std::vector<uint8_t> pcm = Stereo16(1001);
  for (int32_t chunk : {1, 3, 7, 333, 1024, 4099, 1 << 16}) {
    SCOPED_TRACE(chunk);
    auto wav = LoadBytes(MakeWav({}, pcm), GetParam());
    WavPlayer* p = wav->player;
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetSampleRate(), 44100);
    EXPECT_EQ(p->GetChannels(), 2);
    EXPECT_EQ(p->GetBits(), 16);
    EXPECT_EQ(p->GetLength(kUnitBytes), 4004);
    EXPECT_EQ(p->GetLength(kUnitFrames), 1001);
    EXPECT_EQ(p->IsSeekable(), 1);
    EXPECT_EQ(p->GetStatus(), 1);
    EXPECT_EQ(p->GetLoopMode(), 0);
    EXPECT_EQ(p->GetPosition(kUnitBytes), 0);
    EXPECT_EQ(p->dataStart(), 44);
    EXPECT_EQ(p->blockAlign(), 4);
    EXPECT_EQ(p->byteRate(), 44100 * 4);
    EXPECT_TRUE(p->passthrough());
    EXPECT_EQ(ReadAll(p, chunk), pcm);
    EXPECT_EQ(p->GetStatus(), 0);
    uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_EQ(p->FillBuffer(b, 4), 0);
    EXPECT_EQ(b[0], 1);  // nothing written once ended
  }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, WavKindTest, testing::Values(Kind::File, Kind::Memory),
                         [](const auto& i) { return i.param == Kind::File ? "File" : "Memory"; });

// --- Seek --------------------------------------------------------------------------------------

TEST(WavSeek, UnitsAndTargets) {
  const std::vector<uint8_t> pcm = Stereo16(1000);
  auto wav = LoadBytes(MakeWav({}, pcm));
  WavPlayer* p = wav->player;
  ASSERT_TRUE(p);
  struct Case {
    int64_t position;
    int32_t unit;
    int64_t byte;  // expected byte offset into the data
  };
  const Case cases[] = {
      {4, kUnitBytes, 4},     {7, kUnitBytes, 4},  // a byte inside a frame goes to its frame
      {100, kUnitFrames, 400}, {500, kUnitMilliseconds, 0},  // milliseconds are not a seek unit
      {3, kUnitRow, 0},       {-8, kUnitFrames, 0},  {999, kUnitFrames, 3996},
      {5000, kUnitFrames, 4000},  // past the end: the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Seek(" << c.position << ", " << c.unit << ")");
    p->SetStatus(0);
    EXPECT_EQ(p->Seek(c.position, c.unit), c.byte);  // the new position
    if (c.byte < 4000) {  // (at the end a memory stream reports its end state, -1)
      EXPECT_EQ(wav->stream->Pos(), 44 + c.byte);  // the file's read offset follows it
    }
    EXPECT_EQ(p->GetStatus(), 1);
    EXPECT_EQ(p->GetPosition(kUnitBytes), c.byte);
    const size_t n = std::min<size_t>(12, pcm.size() - static_cast<size_t>(c.byte));
    EXPECT_EQ(Fill(p, 12), Slice(pcm, static_cast<size_t>(c.byte), n));
  }
}

// --- Only the data chunk is sound --------------------------------------------------------------

TEST(WavData, ChunksAfterTheDataAreNeverPlayed) {
  const std::vector<uint8_t> pcm = Stereo16(64);
  WavLayout spec;
  spec.chunksAfter = {{"LIST", std::vector<uint8_t>(100, 0x55)}, {"id3 ", std::vector<uint8_t>(9, 0x66)}};
  for (Kind kind : {Kind::File, Kind::Memory}) {
    auto wav = LoadBytes(MakeWav(spec, pcm), kind);
    ASSERT_TRUE(wav->player);
    EXPECT_EQ(wav->player->GetLength(kUnitBytes), 256);
    EXPECT_EQ(ReadAll(wav->player, 100), pcm);
  }
}

// The RIFF walk: pad bytes after odd chunks, format chunks that are not first, extra format
// bytes, and data sizes that do not match the file.
struct WalkCase {
  const char* name;
  std::function<void(WavLayout&)> shape;
  std::function<std::vector<uint8_t>(std::vector<uint8_t>)> cut;  // applied to the file bytes
  int64_t frames;      // expected length in frames of 16-bit stereo; -1: rejected
};

std::vector<uint8_t> Same(std::vector<uint8_t> b) { return b; }

const WalkCase kWalkCases[] = {
    {"odd chunk before data is padded",
     [](WavLayout& s) { s.chunksBefore = {{"LIST", std::vector<uint8_t>(3, 'x')}}; }, Same, 50},
    {"odd chunk before fmt is padded",
     [](WavLayout& s) { s.chunksBeforeFmt = {{"JUNK", std::vector<uint8_t>(27, 0)}}; }, Same, 50},
    {"JUNK, bext and LIST before fmt",
     [](WavLayout& s) {
       s.chunksBeforeFmt = {{"JUNK", std::vector<uint8_t>(28, 0)},
                            {"bext", std::vector<uint8_t>(602, 'b')},
                            {"LIST", std::vector<uint8_t>(13, 'l')}};
     },
     Same, 50},
    {"18-byte fmt chunk", [](WavLayout& s) { s.fmtExtra = {0, 0}; }, Same, 50},
    {"odd fmt extra", [](WavLayout& s) { s.fmtExtra = {1, 2, 3}; }, Same, 50},
    {"data size beyond the file is clamped",
     [](WavLayout& s) {
       s.overrideDataSize = true;
       s.dataSize = 100000;
     },
     Same, 50},
    {"truncated recording plays what is there", [](WavLayout&) {},
     [](std::vector<uint8_t> b) {
       b.resize(b.size() - 41);
       return b;
     },
     39},  // 159 bytes left: 39 whole frames
    {"data size 0 plays to the end of the file",
     [](WavLayout& s) {
       s.overrideDataSize = true;
       s.dataSize = 0;
     },
     Same, 50},
    {"data size 0xFFFFFFFF plays to the end of the file",
     [](WavLayout& s) {
       s.overrideDataSize = true;
       s.dataSize = 0xFFFFFFFF;
     },
     Same, 50},
    {"data size not a whole number of frames",
     [](WavLayout& s) {
       s.overrideDataSize = true;
       s.dataSize = 198;
     },
     Same, 49},
    {"RIFF size of 0 is ignored", [](WavLayout&) {},
     [](std::vector<uint8_t> b) {
       std::memset(b.data() + 4, 0, 4);
       return b;
     },
     50},
    {"odd chunk written without its pad byte", [](WavLayout& s) { s.chunksBefore = {{"LIST", std::vector<uint8_t>(5, 'z')}}; },
     [](std::vector<uint8_t> b) {
       // Remove the pad byte after the 5-byte LIST body (it follows the 16-byte format chunk).
       b.erase(b.begin() + 12 + 24 + 8 + 5);
       return b;
     },
     50},
    {"no fmt before data", [](WavLayout& s) { s.omitFmt = true; }, Same, -1},
    {"fmt only after data",
     [](WavLayout& s) {
       s.omitFmt = true;
       s.chunksAfter = {{"fmt ", {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0}}};
     },
     Same, -1},
    {"chunk size beyond the file before data",
     [](WavLayout& s) { s.chunksBefore = {{"LIST", std::vector<uint8_t>(4, 0)}}; },
     [](std::vector<uint8_t> b) {
       // The LIST chunk's size field sits right after the 16-byte format chunk.
       const size_t at = 12 + 8 + 16 + 4;
       b[at] = 0xF0, b[at + 1] = 0xFF, b[at + 2] = 0xFF, b[at + 3] = 0x7F;
       return b;
     },
     -1},
    {"ends inside the header", [](WavLayout&) {},
     [](std::vector<uint8_t> b) {
       b.resize(40);
       return b;
     },
     -1},
};

TEST(WavWalk, ChunkLayouts) {
  const std::vector<uint8_t> pcm = Stereo16(50);
  for (const WalkCase& c : kWalkCases) {
    SCOPED_TRACE(c.name);
    WavLayout spec;
    c.shape(spec);
    for (Kind kind : {Kind::File, Kind::Memory}) {
      auto wav = LoadBytes(c.cut(MakeWav(spec, pcm)), kind);
      if (c.frames < 0) {
        EXPECT_EQ(wav->player, nullptr);
        continue;
      }
      ASSERT_NE(wav->player, nullptr);
      EXPECT_EQ(wav->player->GetLength(kUnitFrames), c.frames);
      EXPECT_EQ(ReadAll(wav->player, 77), Slice(pcm, 0, static_cast<size_t>(c.frames) * 4));
    }
  }
}

// A data region whose size is not a whole number of frames must not shift the frames after a
// loop seam.
TEST(WavWalk, LoopSeamStaysFrameAlignedWhenTheDataSizeIsRagged) {
  const std::vector<uint8_t> pcm = Stereo16(20);
  WavLayout spec;
  spec.overrideDataSize = true;
  spec.dataSize = 79;  // 19 frames and 3 stray bytes
  auto wav = LoadBytes(MakeWav(spec, pcm));
  ASSERT_TRUE(wav->player);
  wav->player->SetLoopMode(1);
  const std::vector<uint8_t> out = Fill(wav->player, 76 * 2 + 8);
  EXPECT_EQ(Slice(out, 76, 76), Slice(pcm, 0, 76));
}

// --- Wider and float formats: delivered as 32-bit float ------------------------------------------

struct FormatCase {
  const char* name;
  WavLayout spec;
  std::vector<uint8_t> pcm;
  std::vector<float> expected;  // interleaved, stored channel count
};

WavLayout Layout(uint16_t tag, uint16_t channels, uint16_t bits, uint16_t sub = 1) {
  WavLayout s;
  s.formatTag = tag;
  s.channels = channels;
  s.bits = bits;
  s.subFormat = sub;
  return s;
}

std::vector<FormatCase> FloatCases() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  return {
      {"24-bit stereo", Layout(1, 2, 24), Pcm24({8388607, -8388607, 0, -8388608, 4194304, -1}),
       {1.0f, -1.0f, 0.0f, float(-8388608 / 8388607.0), float(4194304 / 8388607.0), float(-1 / 8388607.0)}},
      {"24-bit mono", Layout(1, 1, 24), Pcm24({1, 8388607, -4194304}),
       {float(1 / 8388607.0), 1.0f, float(-4194304 / 8388607.0)}},
      {"32-bit integer", Layout(1, 2, 32), Pcm32({2147483647, -2147483647, 1073741824, 0}),
       {1.0f, -1.0f, float(1073741824 / 2147483647.0), 0.0f}},
      {"32-bit float", Layout(3, 2, 32), PcmF32({0.5f, -0.25f, 1.5f, -1.0f}), {0.5f, -0.25f, 1.5f, -1.0f}},
      {"32-bit float, not finite values are silence", Layout(3, 1, 32), PcmF32({nan, inf, -inf, 0.125f}),
       {0.0f, 0.0f, 0.0f, 0.125f}},
      {"64-bit float", Layout(3, 2, 64), PcmF64({0.25, -0.75, 1e300, 1.0 / 3.0}),
       {0.25f, -0.75f, 0.0f, float(1.0 / 3.0)}},
      {"extensible 24-bit", Layout(0xFFFE, 2, 24), Pcm24({8388607, -8388607}), {1.0f, -1.0f}},
      {"extensible float", Layout(0xFFFE, 1, 32, 3), PcmF32({0.75f, -0.5f}), {0.75f, -0.5f}},
  };
}

TEST(WavFormats, WideAndFloatSamplesBecomeFloat) {
  for (const FormatCase& c : FloatCases()) {
    SCOPED_TRACE(c.name);
    auto wav = LoadBytes(MakeWav(c.spec, c.pcm));
    WavPlayer* p = wav->player;
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->passthrough());
    EXPECT_EQ(p->GetBits(), 32);
    EXPECT_EQ(p->GetChannels(), c.spec.channels);
    const int64_t frames = static_cast<int64_t>(c.expected.size()) / c.spec.channels;
    EXPECT_EQ(p->GetLength(kUnitFrames), frames);
    EXPECT_EQ(p->GetLength(kUnitBytes), static_cast<int64_t>(c.expected.size()) * 4);
    EXPECT_EQ(AsFloats(ReadAll(p, 4096)), c.expected);
  }
}

// 24-bit data in a 32-bit container (valid bits 24) is scaled by its container width.
TEST(WavFormats, ExtensibleWithFewerValidBits) {
  WavLayout spec = Layout(0xFFFE, 1, 32);
  spec.validBits = 24;
  auto wav = LoadBytes(MakeWav(spec, Pcm32({0x7FFFFF00, -0x7FFFFF00})));
  ASSERT_TRUE(wav->player);
  const std::vector<float> out = AsFloats(ReadAll(wav->player, 64));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NEAR(out[0], 1.0f, 1e-6f);
  EXPECT_NEAR(out[1], -1.0f, 1e-6f);
}

TEST(WavFormats, ExtensiblePcm16IsPlainPcm) {
  const std::vector<uint8_t> pcm = Stereo16(30);
  WavLayout spec = Layout(0xFFFE, 2, 16);
  spec.channelMask = 0x3;
  auto wav = LoadBytes(MakeWav(spec, pcm));
  ASSERT_TRUE(wav->player);
  EXPECT_TRUE(wav->player->passthrough());
  EXPECT_EQ(wav->player->GetBits(), 16);
  EXPECT_EQ(ReadAll(wav->player, 50), pcm);
}

// Converted formats must give the same samples whatever the request sizes, including requests
// that end inside a frame, and a seek to frame n must give the samples from n.
TEST(WavFormats, ConvertedOutputIsIndependentOfRequestSizesAndSeeks) {
  std::vector<int32_t> s24;
  for (int i = 0; i < 3000 * 2; ++i) s24.push_back((i * 2654435761u) >> 8 & 0xFFFFFF);
  for (auto& v : s24) v = (v << 8) >> 8;  // sign-extend
  const std::vector<uint8_t> file = MakeWav(Layout(1, 2, 24), Pcm24(s24));
  auto whole = LoadBytes(file);
  ASSERT_TRUE(whole->player);
  const std::vector<uint8_t> ref = ReadAll(whole->player, 1 << 20);
  ASSERT_EQ(ref.size(), 3000u * 8);
  for (int32_t chunk : {1, 3, 5, 7, 8, 13, 1023, 8191}) {
    SCOPED_TRACE(chunk);
    auto wav = LoadBytes(file);
    EXPECT_EQ(ReadAll(wav->player, chunk), ref);
    for (int64_t frame : {0, 1, 1024, 2999}) {
      wav->player->Seek(frame, kUnitFrames);
      EXPECT_EQ(wav->player->GetPosition(kUnitBytes), frame * 8);
      EXPECT_EQ(ReadAll(wav->player, chunk), Slice(ref, static_cast<size_t>(frame) * 8, ref.size() - frame * 8));
    }
    // A byte seek lands on the frame holding that byte of delivered data.
    wav->player->Seek(8 * 10 + 5, kUnitBytes);
    EXPECT_EQ(Fill(wav->player, 8), Slice(ref, 80, 8));
  }
}

TEST(WavFormats, ConvertedFormatsLoopSeamlessly) {
  std::vector<float> samples;
  for (int i = 0; i < 301; ++i) samples.push_back(static_cast<float>(i) / 512.0f);
  auto wav = LoadBytes(MakeWav(Layout(3, 1, 32), PcmF32(samples)));
  ASSERT_TRUE(wav->player);
  wav->player->SetLoopMode(1);
  std::vector<uint8_t> out;
  while (out.size() < 301 * 4 * 3) {
    std::vector<uint8_t> b = Fill(wav->player, 7);
    ASSERT_EQ(b.size(), 7u);
    out.insert(out.end(), b.begin(), b.end());
  }
  const std::vector<float> f = AsFloats(out);
  for (size_t i = 0; i < f.size(); ++i) ASSERT_EQ(f[i], samples[i % samples.size()]) << i;
}

// --- More than two channels: downmixed to stereo float -------------------------------------------

TEST(WavDownmix, SurroundBecomesStereoFloat) {
  struct Case {
    const char* name;
    uint16_t tag, channels, bits;
    uint32_t mask;
  };
  const Case cases[] = {
      {"5.1 16-bit", 1, 6, 16, 0},           {"5.1 extensible 24-bit", 0xFFFE, 6, 24, 0x3F},
      {"5.1 side extensible", 0xFFFE, 6, 16, 0x60F}, {"3.0 8-bit", 1, 3, 8, 0},
      {"7.1 float", 3, 8, 32, 0},           {"quad", 1, 4, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int frames = 37;
    // Full scale on channel 0 only in frame 0, on channel 1 in frame 1, ... so each frame shows
    // where one input channel lands.
    std::vector<float> in(static_cast<size_t>(frames) * c.channels, 0.0f);
    for (int f = 0; f < frames; ++f) in[static_cast<size_t>(f * c.channels + f % c.channels)] = (f % 2) ? -1.0f : 1.0f;
    std::vector<uint8_t> pcm;
    for (float v : in) {
      switch (c.bits) {
        case 8: pcm.push_back(static_cast<uint8_t>(128 + v * 127)); break;
        case 16: {
          auto b = Pcm16({static_cast<int16_t>(v * 32767)});
          pcm.insert(pcm.end(), b.begin(), b.end());
          break;
        }
        case 24: {
          auto b = Pcm24({static_cast<int32_t>(v * 8388607)});
          pcm.insert(pcm.end(), b.begin(), b.end());
          break;
        }
        default: {
          auto b = PcmF32({v});
          pcm.insert(pcm.end(), b.begin(), b.end());
        }
      }
    }
    WavLayout spec = Layout(c.tag, c.channels, c.bits);
    spec.channelMask = c.mask;
    auto wav = LoadBytes(MakeWav(spec, pcm));
    WavPlayer* p = wav->player;
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetChannels(), 2);
    EXPECT_EQ(p->GetBits(), 32);
    EXPECT_EQ(p->GetLength(kUnitFrames), frames);
    const std::vector<float> out = AsFloats(ReadAll(p, 4096));
    ASSERT_EQ(out.size(), static_cast<size_t>(frames) * 2);
    std::vector<float> expect(static_cast<size_t>(frames) * 2);
    Downmix::ForWavOrder(c.channels).Apply(in.data(), frames, expect.data());
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_NEAR(out[i], expect[i], 1e-6f) << "value " << i;
      EXPECT_LE(std::fabs(out[i]), 1.0f);
    }
  }
}

// An extensible mask names the speakers: a back centre in a 4-channel file goes to both sides,
// where the default 4-channel order would put it on the right only.
TEST(WavDownmix, ExtensibleMaskChoosesTheLayout) {
  WavLayout spec = Layout(0xFFFE, 4, 16);
  spec.channelMask = 0x107;  // FL FR FC BC
  auto wav = LoadBytes(MakeWav(spec, Pcm16({0, 0, 0, 32767})));
  ASSERT_TRUE(wav->player);
  const std::vector<float> out = AsFloats(ReadAll(wav->player, 64));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_GT(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[0], out[1]);
}

// --- Header checks ---------------------------------------------------------------------------------

struct HeaderCase {
  const char* name;
  WavLayout spec;
  const char* verdict;  // the last diagnostic line; nullptr when accepted
  const char* why;      // the reason the loader gives
};

std::vector<HeaderCase> HeaderCases() {
  auto with = [](std::function<void(WavLayout&)> f) {
    WavLayout s;
    f(s);
    return s;
  };
  const char* kRejected = "MvAudio: Wav rejected\n";
  const char* kCompressed = "MvAudio: Wav rejected - compression not supported\n";
  return {
      {"0 channels", with([](WavLayout& s) { s.channels = 0; }), kRejected, "WAV: 0 channels"},
      {"9 channels", with([](WavLayout& s) { s.channels = 9; }), kRejected, "WAV: 9 channels"},
      {"65535 channels", with([](WavLayout& s) { s.channels = 0xFFFF; }), kRejected, "WAV: 65535 channels"},
      {"65535-bit", with([](WavLayout& s) { s.bits = 0xFFFF; }), kRejected,
       "WAV: 65535-bit integer samples are not supported"},
      {"block align 65535", with([](WavLayout& s) { s.blockAlignOverride = 0xFFFF; }), kRejected,
       "WAV: block align 65535 does not fit 2 channels of 16 bits"},
      {"12-bit", with([](WavLayout& s) { s.bits = 12; }), kRejected, "WAV: 12-bit integer samples are not supported"},
      {"0-bit", with([](WavLayout& s) { s.bits = 0; }), kRejected, "WAV: 0-bit integer samples are not supported"},
      {"48-bit", with([](WavLayout& s) { s.bits = 48; }), kRejected, "WAV: 48-bit integer samples are not supported"},
      {"16-bit float", with([](WavLayout& s) { s.formatTag = 3, s.bits = 16; }), kRejected,
       "WAV: 16-bit float samples are not supported"},
      {"24-bit float", with([](WavLayout& s) { s.formatTag = 3, s.bits = 24; }), kRejected,
       "WAV: 24-bit float samples are not supported"},
      {"rate 0", with([](WavLayout& s) { s.sampleRate = 0; }), kRejected, "WAV: sample rate of 0 Hz"},
      {"rate 384001", with([](WavLayout& s) { s.sampleRate = 384001; }), kRejected, "WAV: sample rate of 384001 Hz"},
      {"block align too small", with([](WavLayout& s) { s.blockAlignOverride = 2; }), kRejected,
       "WAV: block align 2 does not fit 2 channels of 16 bits"},
      {"block align 0", with([](WavLayout& s) { s.blockAlignOverride = 0; }), kRejected,
       "WAV: block align 0 does not fit 2 channels of 16 bits"},
      {"block align padded", with([](WavLayout& s) { s.blockAlignOverride = 6; }), kRejected,
       "WAV: block align 6 does not fit 2 channels of 16 bits"},
      {"ADPCM", with([](WavLayout& s) { s.formatTag = 2; }), kCompressed, "WAV: compressed format 0x0002 is not supported"},
      {"mu-law", with([](WavLayout& s) { s.formatTag = 7, s.bits = 8; }), kCompressed,
       "WAV: compressed format 0x0007 is not supported"},
      {"MP3", with([](WavLayout& s) { s.formatTag = 0x55; }), kCompressed, "WAV: compressed format 0x0055 is not supported"},
      {"extensible ADPCM", with([](WavLayout& s) { s.formatTag = 0xFFFE, s.subFormat = 2; }), kCompressed,
       "WAV: compressed format 0x0002 is not supported"},
      {"extensible, bad channels", with([](WavLayout& s) { s.formatTag = 0xFFFE, s.channels = 0; }), kRejected,
       "WAV: 0 channels"},
      {"data before the format", with([](WavLayout& s) { s.omitFmt = true; }), kRejected,
       "WAV: no format chunk before the data"},
      {"rate 384000", with([](WavLayout& s) { s.sampleRate = 384000; }), nullptr, ""},
      {"rate 1", with([](WavLayout& s) { s.sampleRate = 1; }), nullptr, ""},
      {"8 channels", with([](WavLayout& s) { s.channels = 8; }), nullptr, ""},
      {"64-bit float", with([](WavLayout& s) { s.formatTag = 3, s.bits = 64; }), nullptr, ""},
  };
}

TEST(WavHeader, FormatChunkChecks) {
  for (const HeaderCase& c : HeaderCases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Loaded> wav;
    const std::string log = CaptureLog([&] { wav = LoadBytes(MakeWav(c.spec, std::vector<uint8_t>(64 * 8, 0)), Kind::File); });
    EXPECT_EQ(wav->why, c.why);
    if (!c.verdict) {
      EXPECT_NE(wav->player, nullptr);
      EXPECT_NE(log.find("Wav accepted! samples="), std::string::npos) << log;
      continue;
    }
    EXPECT_EQ(wav->player, nullptr);
    EXPECT_EQ(log, std::string("MvAudio: Wav Loader...\n") + c.verdict);
  }
}

TEST(WavHeader, FormatChunkShorterThan16IsRejected) {
  std::vector<uint8_t> f = MakeWav({}, Stereo16(4));
  f[16] = 14;  // fmt size
  std::unique_ptr<Loaded> wav;
  const std::string log = CaptureLog([&] { wav = LoadBytes(f, Kind::File); });
  EXPECT_EQ(wav->player, nullptr);
  EXPECT_EQ(log, "MvAudio: Wav Loader...\nMvAudio: Wav rejected\n");
  EXPECT_EQ(wav->why, "WAV: format chunk of 14 bytes");
}

TEST(WavHeader, NotRiffWave) {
  const std::vector<uint8_t> good = MakeWav({}, Stereo16(4));
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"empty", {}},
      {"RIFX", [&] { auto b = good; b[3] = 'X'; return b; }()},
      {"AVI form", [&] { auto b = good; std::memcpy(b.data() + 8, "AVI ", 4); return b; }()},
      {"four bytes", {'R', 'I', 'F', 'F'}},
      {"FLAC", {'f', 'L', 'a', 'C', 0, 0, 0, 34, 0, 0, 0, 0}},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    std::unique_ptr<Loaded> wav;
    const std::string log = CaptureLog([&] { wav = LoadBytes(bytes, Kind::File); });
    EXPECT_EQ(wav->player, nullptr);
    EXPECT_EQ(log, "MvAudio: Wav Loader...\nMvAudio: Wav rejected\n");
    EXPECT_EQ(wav->why, "");  // not a WAV: the next loader may know it
  }
}

// --- Diagnostics -----------------------------------------------------------------------------------

TEST(WavDiagnostics, AcceptSeekAndDestroyLines) {
  const std::string log = CaptureLog([] {
    auto wav = LoadBytes(MakeWav({}, Stereo16(100)), Kind::File);
    wav->player->Seek(100, kUnitFrames);
  });
  EXPECT_EQ(log,
            "MvAudio: Wav Loader...\n"
            "MvAudio: Wav accepted! samples=400\n"
            "MvAudio: channels=2\n"
            "MvAudio: freq=44100\n"
            "MvAudio: start@=44\n"
            "MvAudio: Wav seek to:444\n"
            "MvAudio: ~WavPlayer\n");
}

TEST(WavDiagnostics, EndingBeforeTheDataIsRefusedSilently) {
  WavLayout spec;
  std::vector<uint8_t> f = MakeWav(spec, Stereo16(4));
  f.resize(36);  // fmt chunk complete, no data chunk
  std::unique_ptr<Loaded> wav;
  const std::string log = CaptureLog([&] { wav = LoadBytes(f, Kind::File); });
  EXPECT_EQ(wav->player, nullptr);
  EXPECT_EQ(log, "MvAudio: Wav Loader...\n");
  EXPECT_EQ(wav->why, "WAV: no data chunk");
}

// A refused stream stays open and usable: the next loader reads it from the start.
TEST(WavLoader, RefusedStreamIsLeftToTheCaller) {
  for (Kind kind : {Kind::File, Kind::Memory}) {
    auto wav = LoadBytes({'O', 'g', 'g', 'S', 1, 2, 3, 4, 5, 6, 7, 8, 9}, kind);
    ASSERT_EQ(wav->player, nullptr);
    wav->stream->Seek(0);
    EXPECT_EQ(wav->stream->ReadString(4), "OggS");
  }
}

TEST(WavLoader, NullStream) { EXPECT_EQ(LoadWav(nullptr), nullptr); }

// --- Degenerate data regions and bad input ------------------------------------------------------------

TEST(WavBadInput, EmptyDataRegionDoesNotSpinWhileLooping) {
  for (Kind kind : {Kind::File, Kind::Memory}) {
    auto wav = LoadBytes(MakeWav({}, {}), kind);
    ASSERT_TRUE(wav->player);
    EXPECT_EQ(wav->player->GetLength(kUnitBytes), 0);
    wav->player->SetLoopMode(1);
    int32_t got = -1;
    Fill(wav->player, 4096, &got);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(wav->player->GetStatus(), 0);
  }
}

// Every prefix of a file with extra chunks, and random damage to it: each either loads and reads
// to its end, or is refused; never more than the data region.
TEST(WavBadInput, TruncatedAndDamagedFiles) {
  WavLayout spec;
  spec.chunksBeforeFmt = {{"JUNK", std::vector<uint8_t>(5, 0)}};
  spec.chunksBefore = {{"LIST", std::vector<uint8_t>(7, 'x')}};
  spec.chunksAfter = {{"id3 ", std::vector<uint8_t>(10, 'y')}};
  const std::vector<uint8_t> good = MakeWav(spec, Stereo16(40));
  for (Kind kind : {Kind::File, Kind::Memory}) {
    for (size_t n = 0; n <= good.size(); ++n) {
      auto wav = LoadBytes(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)), kind);
      if (!wav->player) continue;
      // A prefix plays what it holds of the data, all of it, and nothing else.
      const std::vector<uint8_t> out = ReadAll(wav->player, 33);
      EXPECT_EQ(static_cast<int64_t>(out.size()), wav->player->GetLength(kUnitBytes)) << n;
      EXPECT_LE(out.size(), 160u);
    }
  }
  std::mt19937 rng(1234);
  for (int trial = 0; trial < 2000; ++trial) {
    std::vector<uint8_t> bad = good;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < flips; ++i) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
    auto wav = LoadBytes(bad);
    if (!wav->player) continue;
    WavPlayer* p = wav->player;
    const int64_t length = p->GetLength(kUnitBytes);
    EXPECT_LE(length, static_cast<int64_t>(bad.size()) * 4);
    EXPECT_EQ(static_cast<int64_t>(ReadAll(p, 61).size()), length);
    p->SetLoopMode(1);
    p->Seek(static_cast<int64_t>(rng() % 1000), kUnitBytes);
    std::vector<uint8_t> buf(1000);
    for (int i = 0; i < 4; ++i) {
      const int32_t got = p->FillBuffer(buf.data(), 1000);
      EXPECT_EQ(got, length > 0 ? 1000 : 0);
    }
  }
}

// A file beyond 4 GiB whose data size says "to the end" (sparse, so nothing is written).
TEST(WavLarge, DataBeyondFourGibibytes) {
  TempDir dir;
  const std::string path = dir.File("long.wav");
  WavLayout spec;
  spec.overrideDataSize = true;
  spec.dataSize = 0xFFFFFFFF;
  std::vector<uint8_t> head = MakeWav(spec, Stereo16(4));
  ASSERT_TRUE(WriteFile(path, head));
  const int64_t fileSize = (int64_t{5} << 30) + 44;
  ASSERT_EQ(truncate(path.c_str(), fileSize), 0);
  IMvStream* stream = OpenFileStream(path);
  const MvRef<WavPlayer> held = LoadWav(stream);
  ASSERT_TRUE(held);
  WavPlayer* p = held.get();
  const int64_t bytes = fileSize - 44;
  EXPECT_EQ(p->GetLength(kUnitBytes), bytes);
  EXPECT_EQ(p->GetLength(kUnitFrames), bytes / 4);
  EXPECT_EQ(p->GetLength(kUnitMilliseconds), static_cast<int64_t>(bytes / (44100 * 0.001 * 4)));
  EXPECT_EQ(p->GetLength(kUnitMilliseconds), 30434858);  // 8 h 27 min
  EXPECT_EQ(p->Seek(bytes / 4 - 10, kUnitFrames), bytes - 40);
  EXPECT_EQ(p->GetPosition(kUnitBytes), bytes - 40);
  int32_t got = 0;
  Fill(p, 100, &got);
  EXPECT_EQ(got, 40);
  EXPECT_EQ(p->GetStatus(), 0);
}

// --- RF64 and BW64: 64-bit sizes in a "ds64" chunk ---------------------------------------------------

struct WideCase {
  const char* name;
  WavLayout spec;
};

std::vector<WideCase> WideCases() {
  auto with = [](const char* form, std::function<void(WavLayout&)> f) {
    WavLayout s;
    s.form = form;
    f(s);
    return s;
  };
  const std::vector<uint8_t> odd(7, 0x11);
  return {
      {"RF64", with("RF64", [](WavLayout&) {})},
      {"BW64", with("BW64", [](WavLayout&) {})},
      // The data size comes from ds64: what follows the data is never played.
      {"RF64 with chunks after the data",
       with("RF64", [&](WavLayout& s) { s.chunksAfter = {{"LIST", odd}, {"axml", std::vector<uint8_t>(64, 0x22)}}; })},
      {"BW64 24-bit", with("BW64", [](WavLayout& s) { s.bits = 24; })},
      {"RF64 extensible", with("RF64", [](WavLayout& s) { s.formatTag = 0xFFFE; })},
      // A chunk before the data whose size only the ds64 table gives.
      {"RF64 sized by the table",
       with("RF64", [&](WavLayout& s) {
         s.chunksBefore = {{"bext", std::vector<uint8_t>(602, 0x33)}, {"junk", odd}};
         s.ds64Table = {"bext"};
       })},
  };
}

TEST(WavWide, PlaysSeeksAndLoopsLikeTheSameRiffFile) {
  for (const WideCase& c : WideCases()) {
    SCOPED_TRACE(c.name);
    const int64_t frames = 1001;
    const std::vector<uint8_t> pcm = c.spec.bits == 24 ? Pcm24(std::vector<int32_t>(frames * 2, 0x123456))
                                                       : Stereo16(frames);
    WavLayout riff = c.spec;
    riff.form = "RIFF";
    riff.ds64Table.clear();
    for (Kind kind : {Kind::File, Kind::Memory}) {
      auto wide = LoadBytes(MakeWav(c.spec, pcm), kind);
      auto plain = LoadBytes(MakeWav(riff, pcm), kind);
      ASSERT_NE(wide->player, nullptr) << wide->why;
      ASSERT_NE(plain->player, nullptr);
      WavPlayer* p = wide->player;
      EXPECT_EQ(p->GetLength(kUnitFrames), frames);
      EXPECT_EQ(p->GetBits(), plain->player->GetBits());
      const std::vector<uint8_t> expected = ReadAll(plain->player, 4096);
      EXPECT_EQ(ReadAll(p, 450), expected);
      // Seek to a frame: the next bytes are the reference from there.
      p->SetStatus(1);
      const int64_t frameBytes = p->Pcm().FrameBytes();
      p->Seek(377, kUnitFrames);
      EXPECT_EQ(ReadAll(p, 333), Slice(expected, static_cast<size_t>(377 * frameBytes),
                                       expected.size() - static_cast<size_t>(377 * frameBytes)));
      // Loop: the data twice and more, seamless.
      p->Seek(0, kUnitFrames);
      p->SetLoopMode(1);
      const std::vector<uint8_t> looped = Fill(p, static_cast<int32_t>(2 * expected.size() + 100));
      std::vector<uint8_t> twice = expected;
      twice.insert(twice.end(), expected.begin(), expected.end());
      twice.insert(twice.end(), expected.begin(), expected.begin() + 100);
      EXPECT_EQ(looped, twice);
    }
  }
}

TEST(WavWide, DamagedOrMissingDs64) {
  WavLayout noDs64;
  noDs64.form = "RF64";
  noDs64.omitDs64 = true;
  noDs64.chunksAfter = {{"LIST", std::vector<uint8_t>(8, 0x44)}};
  // Without ds64 the data size is unknown: the data runs to the end of the file, as with a
  // recorder that never came back to write the size.
  auto missing = LoadBytes(MakeWav(noDs64, Stereo16(100)));
  ASSERT_NE(missing->player, nullptr);
  EXPECT_EQ(missing->player->GetLength(kUnitBytes), 400 + 16);

  std::vector<uint8_t> cut = MakeWav([] {
    WavLayout s;
    s.form = "RF64";
    return s;
  }(), Stereo16(100));
  cut[16] = 20;  // ds64 of 20 bytes: too short for its fixed fields
  auto damaged = LoadBytes(cut);
  EXPECT_EQ(damaged->player, nullptr);
  EXPECT_EQ(damaged->why, "WAV: damaged ds64 chunk");
}

// An RF64 file beyond 4 GiB (sparse) whose ds64 data size ends before the file does.
TEST(WavWide, DataSizeBeyondFourGibibytesFromDs64) {
  TempDir dir;
  const std::string path = dir.File("long.wav");
  const int64_t dataBytes = (int64_t{4} << 30) + 4 * 1000;
  WavLayout spec;
  spec.form = "RF64";
  spec.wideDataSize = static_cast<uint64_t>(dataBytes);
  const std::vector<uint8_t> head = MakeWav(spec, Stereo16(4));
  const int64_t dataStart = static_cast<int64_t>(head.size()) - 16;
  ASSERT_TRUE(WriteFile(path, head));
  ASSERT_EQ(truncate(path.c_str(), dataStart + dataBytes + 4096), 0);  // something after the data
  MvRef<WavPlayer> p = LoadWav(OpenFileStream(path));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->dataStart(), dataStart);
  EXPECT_EQ(p->GetLength(kUnitBytes), dataBytes);
  EXPECT_EQ(p->Seek(dataBytes / 4 - 10, kUnitFrames), dataBytes - 40);
  int32_t got = 0;
  Fill(p.get(), 100, &got);
  EXPECT_EQ(got, 40);
  EXPECT_EQ(p->GetStatus(), 0);
}

}  // namespace
