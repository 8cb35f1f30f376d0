// FlacPlayer against a straight libFLAC decode of fixtures made with libFLAC's encoder.
#include "engine/decoders/flac_player.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "engine/core/debug_log.h"
#include "engine/decoders/downmix.h"
#include "support/codecs/flac_fixture.h"
#include "source_drain.h"
#include "support/temp_dir.h"
#include "support/codecs/vorbis_fixture.h"
#include "engine/decoders/ogg_player.h"
#include "support/wav_writer.h"

namespace {

struct FlacCase {
  const char* name;
  FlacSpec spec;
};

FlacSpec Spec(uint32_t channels, uint32_t bits, uint32_t blocksize, int64_t frames) {
  FlacSpec s;
  s.channels = channels;
  s.bits = bits;
  s.blocksize = blocksize;
  s.frames = frames;
  return s;
}

FlacSpec WithMetadata(FlacSpec s) {
  // Five blocks after STREAMINFO: seek table, tags, application data and two paddings.
  s.tags = {"TITLE=Test tone", "ARTIST=MV tests", "COMMENT=several metadata blocks"};
  s.applicationBlock = true;
  s.paddingBlocks = 2;
  return s;
}

FlacSpec Bare(FlacSpec s) {
  s.seekTable = false;
  s.paddingBlocks = 0;
  return s;
}

FlacSpec Rate(FlacSpec s, uint32_t rate) {
  s.sampleRate = rate;
  return s;
}

FlacSpec Fast(FlacSpec s) {
  s.compression = 0;
  return s;
}

const FlacCase kFormats[] = {
    {"s16_stereo_tags", WithMetadata(Spec(2, 16, 4096, 88323))},
    {"s16_stereo_bare", Bare(Spec(2, 16, 4096, 50000))},
    {"s16_mono", Rate(Spec(1, 16, 1152, 50001), 22050)},
    {"s24_stereo", WithMetadata(Spec(2, 24, 4608, 40000))},
    {"s24_mono", Rate(Spec(1, 24, 4096, 20000), 96000)},
    {"s8_stereo", Spec(2, 8, 576, 30011)},
    {"s16_6ch", WithMetadata(Spec(6, 16, 4096, 30000))},
    {"s4_mono", Spec(1, 4, 192, 5003)},
    {"s12_3ch", Spec(3, 12, 1024, 12345)},
    {"s20_stereo", Spec(2, 20, 2048, 9999)},
    {"s32_stereo", Spec(2, 32, 4096, 20000)},
    {"s24_8ch_largest_frames", Fast(Spec(8, 24, 65535, 140000))},
};

const FlacSpec& FindSpec(const std::string& name) {
  for (const FlacCase& c : kFormats)
    if (name == c.name) return c.spec;
  ADD_FAILURE() << "no format " << name;
  return kFormats[0].spec;
}

// What our source must deliver for a reference decode: 16-bit mono/stereo as 16-bit; every
// other depth as float scaled by 1/(2^(bits-1) - 1); more than two channels downmixed in
// FLAC (= WAV) channel order.
std::vector<uint8_t> Expected(const FlacReference& ref) {
  if (ref.bits == 16 && ref.channels <= 2) {
    std::vector<int16_t> s(ref.samples.begin(), ref.samples.end());
    return AsBytes(s);
  }
  const float scale = static_cast<float>(1.0 / (static_cast<double>(uint64_t{1} << (ref.bits - 1)) - 1.0));
  std::vector<float> f(ref.samples.size());
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>(ref.samples[i]) * scale;
  if (ref.channels <= 2) return AsBytes(f);
  const int64_t frames = static_cast<int64_t>(f.size() / ref.channels);
  std::vector<float> stereo(static_cast<size_t>(frames) * 2);
  Downmix::ForWavOrder(static_cast<int>(ref.channels)).Apply(f.data(), frames, stereo.data());
  return AsBytes(stereo);
}

// How the FLAC stream is stored: as written by the encoder, behind an ID3v2 tag as taggers
// put it, or in an Ogg container.
enum class Container { kNative, kId3, kId3WithFooter, kOgg };

const char* ContainerName(Container c) {
  switch (c) {
    case Container::kNative: return "";
    case Container::kId3: return "_id3";
    case Container::kId3WithFooter: return "_id3_footer";
    case Container::kOgg: return "_ogg";
  }
  return "";
}

struct Fixture {
  std::vector<uint8_t> file;
  FlacReference ref;
  std::vector<uint8_t> expected;
  int32_t frameBytes = 0;
};

// Encoded once per format and container and kept for the whole run. The reference decode is
// libFLAC's of the stream itself (its Ogg decoder for Ogg).
const Fixture& Get(const std::string& name, Container container = Container::kNative) {
  static std::map<std::string, std::unique_ptr<Fixture>> cache;
  auto& slot = cache[name + ContainerName(container)];
  if (!slot) {
    slot = std::make_unique<Fixture>();
    FlacSpec spec = FindSpec(name);
    spec.ogg = container == Container::kOgg;
    const std::vector<uint8_t> stream = EncodeFlac(spec);
    slot->file = stream;
    if (container == Container::kId3 || container == Container::kId3WithFooter) {
      slot->file = Id3v2Tag(container == Container::kId3WithFooter, container == Container::kId3 ? 2000 : 300);
      slot->file.insert(slot->file.end(), stream.begin(), stream.end());
    }
    slot->ref = DecodeFlacReference(stream);
    slot->expected = Expected(slot->ref);
    const bool f = !(spec.bits == 16 && spec.channels <= 2);
    slot->frameBytes = static_cast<int32_t>((spec.channels > 2 ? 2 : spec.channels) * (f ? 4 : 2));
  }
  return *slot;
}

enum class Kind { Memory, File };

// A stream over the bytes of the given kind; the file lives as long as the returned holder.
struct StreamHolder {
  std::unique_ptr<TempDir> dir;
  IMvStream* stream = nullptr;
};

StreamHolder OpenAs(Kind kind, const std::vector<uint8_t>& bytes) {
  StreamHolder h;
  if (kind == Kind::Memory) {
    h.stream = OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()));
  } else {
    h.dir = std::make_unique<TempDir>();
    const std::string path = h.dir->File("fixture.flac");
    EXPECT_TRUE(WriteFile(path, bytes));
    h.stream = OpenFileStream(path);
  }
  return h;
}

std::string Captured(void (*fn)(void*), void* arg) {
  Mv_SetVerbose(1);
  testing::internal::CaptureStdout();
  fn(arg);
  std::string out = testing::internal::GetCapturedStdout();
  Mv_SetVerbose(0);
  return out;
}

// ---- Whole-file decode, every format, memory and file streams ----

constexpr Container kContainers[] = {Container::kNative, Container::kId3, Container::kId3WithFooter,
                                     Container::kOgg};

class FlacFormat : public testing::TestWithParam<std::tuple<FlacCase, Kind, Container>> {};

TEST_P(FlacFormat, DeliversEveryFrameLikeAStraightDecode) {
  const auto& [format, kind, container] = GetParam();
  const Fixture& fx = Get(format.name, container);
  ASSERT_FALSE(fx.file.empty()) << "the encoder refused the settings";
  ASSERT_TRUE(fx.ref.ok);
  ASSERT_EQ(fx.ref.totalSamples, static_cast<uint64_t>(format.spec.frames));
  ASSERT_EQ(fx.ref.samples.size(), format.spec.frames * format.spec.channels);

  StreamHolder h = OpenAs(kind, fx.file);
  ASSERT_NE(h.stream, nullptr);
  SourceRef player(LoadFlac(h.stream));
  ASSERT_TRUE(player);

  const bool floatOut = !(format.spec.bits == 16 && format.spec.channels <= 2);
  EXPECT_EQ(player->GetSampleRate(), static_cast<int32_t>(format.spec.sampleRate));
  EXPECT_EQ(player->GetChannels(), format.spec.channels > 2 ? 2 : static_cast<int32_t>(format.spec.channels));
  EXPECT_EQ(player->GetBits(), floatOut ? 32 : 16);
  EXPECT_EQ(player->GetLength(kUnitFrames), format.spec.frames);
  EXPECT_EQ(player->GetLength(kUnitBytes), format.spec.frames * fx.frameBytes);
  EXPECT_EQ(player->IsSeekable(), 1);
  EXPECT_EQ(player->GetStatus(), 1);

  const std::vector<uint8_t> got = Drain(*player);
  EXPECT_EQ(static_cast<int64_t>(got.size()), player->GetLength(kUnitBytes));
  EXPECT_EQ(FirstDifference(got, fx.expected), -1);
  EXPECT_EQ(player->GetStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(All, FlacFormat,
                         testing::Combine(testing::ValuesIn(kFormats), testing::Values(Kind::Memory, Kind::File),
                                          testing::ValuesIn(kContainers)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Kind::Memory ? "_memory" : "_file") +
                                  ContainerName(std::get<2>(info.param));
                         });

// ---- Seeking ----

class FlacSeek : public testing::TestWithParam<std::tuple<const char*, Container>> {};

std::string NameWithContainer(const testing::TestParamInfo<std::tuple<const char*, Container>>& info) {
  return std::string(std::get<0>(info.param)) + ContainerName(std::get<1>(info.param));
}

TEST_P(FlacSeek, NextFrameIsTheTargetAtBoundariesAndMidFrame) {
  const auto& [name, container] = GetParam();
  const FlacSpec& spec = FindSpec(name);
  const Fixture& fx = Get(name, container);
  ASSERT_FALSE(fx.file.empty());
  StreamHolder h = OpenAs(Kind::Memory, fx.file);
  SourceRef player(LoadFlac(h.stream));
  ASSERT_TRUE(player);
  const int64_t bs = spec.blocksize;
  const int64_t total = spec.frames;
  const int64_t fb = fx.frameBytes;

  // Forwards and backwards, frame boundaries and the middle of frames, the last frames.
  const int64_t targets[] = {bs + 1, 0, 2 * bs + bs / 2, bs, bs - 1, 1, total - 1, (total / bs) * bs,
                             total - bs - 3, 3 * bs, bs / 3};
  for (int64_t n : targets) {
    if (n < 0 || n >= total) continue;
    SCOPED_TRACE("target frame " + std::to_string(n));
    EXPECT_EQ(player->Seek(n, kUnitFrames), n * fb);
    EXPECT_EQ(player->GetPosition(kUnitFrames), n);
    const int64_t want = std::min<int64_t>(total - n, 3000) * fb;
    const std::vector<uint8_t> got = Drain(*player, want);
    EXPECT_EQ(FirstDifference(got, Slice(fx.expected, n * fb, want)), -1);
    EXPECT_EQ(player->GetPosition(kUnitBytes), n * fb + static_cast<int64_t>(got.size()));
  }

  // A byte position inside a frame seeks to that frame; the rest of the file follows exactly.
  const int64_t n = total / 2 + 5;
  EXPECT_EQ(player->Seek(n * fb + fb - 1, kUnitBytes), n * fb);
  const std::vector<uint8_t> rest = Drain(*player);
  EXPECT_EQ(FirstDifference(rest, Slice(fx.expected, n * fb, (total - n) * fb)), -1);
  EXPECT_EQ(player->GetStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, FlacSeek,
                         testing::Combine(testing::Values("s16_stereo_tags", "s16_stereo_bare", "s16_mono", "s24_stereo",
                                                          "s16_6ch", "s24_8ch_largest_frames"),
                                          testing::ValuesIn(kContainers)),
                         NameWithContainer);

TEST(FlacPlayer, SeekAtOrBeyondTheEndEndsTheSourceAndPlaybackCanResume) {
  const Fixture& fx = Get("s16_stereo_bare");
  StreamHolder h = OpenAs(Kind::Memory, fx.file);
  SourceRef player(LoadFlac(h.stream));
  ASSERT_TRUE(player);
  const int64_t length = player->GetLength(kUnitBytes);
  uint8_t buf[256];
  for (int64_t frame : {player->GetLength(kUnitFrames), player->GetLength(kUnitFrames) + 12345}) {
    player->SetStatus(1);
    EXPECT_EQ(player->Seek(frame, kUnitFrames), length);
    EXPECT_EQ(player->GetStatus(), 0);
    EXPECT_EQ(player->FillBuffer(buf, sizeof buf), 0);
  }
  // Milliseconds are not a seek unit of this source: frame 0.
  EXPECT_EQ(player->Seek(5000, kUnitMilliseconds), 0);
  player->SetStatus(1);
  EXPECT_EQ(FirstDifference(Drain(*player), fx.expected), -1);
}

// ---- End of data and looping ----

class FlacLoop : public testing::TestWithParam<std::tuple<const char*, Container>> {};

TEST_P(FlacLoop, LoopingIsSeamlessAndTheEndIsClean) {
  const Fixture& fx = Get(std::get<0>(GetParam()), std::get<1>(GetParam()));
  StreamHolder h = OpenAs(Kind::Memory, fx.file);
  SourceRef player(LoadFlac(h.stream));
  ASSERT_TRUE(player);
  const int64_t length = player->GetLength(kUnitBytes);

  // Loop mode on: two and a half passes in odd requests are the file repeated, no gap.
  player->SetLoopMode(1);
  const int64_t want = length * 5 / 2 + 7;
  const std::vector<uint8_t> looped = Drain(*player, want);
  ASSERT_EQ(static_cast<int64_t>(looped.size()), want);
  EXPECT_EQ(FirstDifference(looped, Cyclic(fx.expected, want)), -1);
  EXPECT_EQ(player->GetStatus(), 1);
  EXPECT_EQ(player->GetPosition(kUnitBytes), want % length);

  // Loop mode off: a request across the end answers what was left, and nothing from the start.
  player->SetLoopMode(0);
  const int64_t left = length - want % length;
  std::vector<uint8_t> buf(static_cast<size_t>(left + 1001), 0);
  EXPECT_EQ(player->FillBuffer(buf.data(), static_cast<int32_t>(buf.size())), left);
  EXPECT_EQ(FirstDifference(Slice(buf, 0, left), Slice(fx.expected, length - left, left)), -1);
  EXPECT_EQ(player->GetStatus(), 0);
  EXPECT_EQ(player->FillBuffer(buf.data(), 100), 0);

  // Resumed without a seek, it starts again from the beginning.
  player->SetStatus(1);
  EXPECT_EQ(FirstDifference(Drain(*player), fx.expected), -1);
}

INSTANTIATE_TEST_SUITE_P(Formats, FlacLoop,
                         testing::Combine(testing::Values("s16_stereo_tags", "s16_mono", "s24_stereo", "s16_6ch", "s4_mono"),
                                          testing::ValuesIn(kContainers)),
                         NameWithContainer);

// ---- Rejection ----

struct RejectCase {
  const char* name;
  std::vector<uint8_t> (*make)();
  const char* log;
  const char* why;  // the loader's reason; empty for content that is no FLAC
};

std::vector<uint8_t> NotFlac() { return MakeWav(WavSpec{}, Pcm16(TestPattern16(100, 2))); }
std::vector<uint8_t> Id3ThenWav() {
  std::vector<uint8_t> b = Id3v2Tag(false, 100);
  const std::vector<uint8_t> wav = NotFlac();
  b.insert(b.end(), wav.begin(), wav.end());
  return b;
}
std::vector<uint8_t> Id3SizeWrong() {
  std::vector<uint8_t> b = Id3v2Tag(false, 100);
  b[8] = 0x7F;  // the size says about 16 KiB: past the FLAC stream's start
  const Fixture& fx = Get("s16_stereo_bare");
  b.insert(b.end(), fx.file.begin(), fx.file.end());
  return b;
}
std::vector<uint8_t> Empty() { return {}; }
std::vector<uint8_t> NoTotal() {
  FlacSpec s = Spec(2, 16, 4096, 10000);
  s.writeTotal = false;
  return EncodeFlac(s);
}
std::vector<uint8_t> MagicOnly() { return {'f', 'L', 'a', 'C'}; }
std::vector<uint8_t> MagicThenJunk() {
  std::vector<uint8_t> b = MagicOnly();
  for (int i = 0; i < 3000; ++i) b.push_back(static_cast<uint8_t>(i * 73 + 11));
  return b;
}
std::vector<uint8_t> CutInStreamInfo() { return Slice(Get("s16_stereo_bare").file, 0, 20); }
// The first audio frame starts at the first frame sync code after the metadata.
size_t FirstFrame(const std::vector<uint8_t>& file) {
  for (size_t i = 42; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && (file[i + 1] & 0xFE) == 0xF8) return i;
  return 0;
}
std::vector<uint8_t> FirstFrameDamaged() {
  std::vector<uint8_t> b = Get("s16_stereo_bare").file;
  b[FirstFrame(b) + 200] ^= 0x5A;
  return b;
}
std::vector<uint8_t> CutAfterTheMetadata() {
  const std::vector<uint8_t>& file = Get("s16_stereo_bare").file;
  return Slice(file, 0, static_cast<int64_t>(FirstFrame(file)));
}
std::vector<uint8_t> OggVorbis() {
  VorbisSpec vs;
  vs.frames = 5000;
  return EncodeVorbis(vs);
}
std::vector<uint8_t> OggFlacDamagedStreamInfo() {
  FlacSpec s = Spec(2, 16, 4096, 10000);
  s.ogg = true;
  std::vector<uint8_t> b = EncodeFlac(s);
  // The first page's packet: 0x7F "FLAC", version, header count, "fLaC", then STREAMINFO's
  // block header and body; its sample rate field is zeroed.
  const size_t streamInfo = 27 + b[26] + 9 + 4 + 4;
  b[streamInfo + 10] = b[streamInfo + 11] = 0;
  b[streamInfo + 12] &= 0x0F;
  return b;
}

const RejectCase kRejects[] = {
    {"wav", &NotFlac, "Flac tag rejected", ""},
    {"id3_tag_then_wav", &Id3ThenWav, "Flac tag rejected", ""},
    {"id3_tag_size_wrong", &Id3SizeWrong, "Flac tag rejected", ""},
    {"empty", &Empty, "Flac tag rejected", ""},
    {"ogg_vorbis", &OggVorbis, "Flac tag rejected", ""},
    {"no_total_in_streaminfo", &NoTotal, "Flac decoder rejected", "FLAC: stream info gives no length"},
    {"magic_only", &MagicOnly, "Flac decoder rejected", "FLAC: damaged stream info"},
    {"magic_then_junk", &MagicThenJunk, "Flac decoder rejected", "FLAC: damaged stream info"},
    {"cut_in_streaminfo", &CutInStreamInfo, "Flac decoder rejected", "FLAC: damaged stream info"},
    {"first_frame_damaged", &FirstFrameDamaged, "Flac decoder rejected", "FLAC: stream damaged at frame 0"},
    {"cut_after_the_metadata", &CutAfterTheMetadata, "Flac decoder rejected", "FLAC: no audio frames"},
    {"ogg_flac_damaged_streaminfo", &OggFlacDamagedStreamInfo, "Flac decoder rejected", "FLAC: damaged stream info"},
};

class FlacReject : public testing::TestWithParam<RejectCase> {};

TEST_P(FlacReject, LogsTheReasonAndLeavesTheStreamForTheNextLoader) {
  const std::vector<uint8_t> bytes = GetParam().make();
  IMvStream* stream = OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()));
  struct Call {
    IMvStream* stream;
    FlacPlayer* result;
    std::string why;
  } call{stream, nullptr, ""};
  const std::string log = Captured([](void* a) {
    auto* c = static_cast<Call*>(a);
    c->result = LoadFlac(c->stream, &c->why);
  }, &call);
  EXPECT_EQ(call.result, nullptr);
  EXPECT_NE(log.find(std::string("MvAudio: ") + GetParam().log + "\n"), std::string::npos) << log;
  EXPECT_EQ(call.why, GetParam().why);
  // Still open, still ours to read from the start.
  stream->Seek(0);
  std::vector<uint8_t> again(bytes.size() + 1);
  EXPECT_EQ(stream->Read(again.data(), static_cast<int32_t>(again.size())), static_cast<int32_t>(bytes.size()));
  again.resize(bytes.size());
  EXPECT_EQ(again, bytes);
  FreeStream(stream);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FlacReject, testing::ValuesIn(kRejects),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlacPlayer, AStreamTheOggLoaderRejectedStillLoadsAsFlac) {
  const Fixture& fx = Get("s16_stereo_tags");
  IMvStream* stream = OpenMemoryStream(fx.file.data(), static_cast<int64_t>(fx.file.size()));
  ASSERT_EQ(LoadOgg(stream), nullptr);
  stream->Seek(0);
  SourceRef player(LoadFlac(stream));
  ASSERT_TRUE(player);
  EXPECT_EQ(FirstDifference(Drain(*player), fx.expected), -1);
}

TEST(FlacPlayer, AnOggStreamIsLeftForTheOggLoader) {
  VorbisSpec vs;
  vs.frames = 5000;
  const std::vector<uint8_t> ogg = EncodeVorbis(vs);
  IMvStream* stream = OpenMemoryStream(ogg.data(), static_cast<int64_t>(ogg.size()));
  ASSERT_EQ(LoadFlac(stream), nullptr);
  stream->Seek(0);
  SourceRef player(LoadOgg(stream));
  ASSERT_TRUE(player);
  EXPECT_EQ(player->GetLength(kUnitFrames), 5000);
}

// An ID3v1 tag (128 bytes, "TAG") after the last frame, with or without ID3v2 in front.
TEST(FlacPlayer, Id3v1TagAtTheEndIsNotPlayed) {
  for (Container container : {Container::kNative, Container::kId3WithFooter}) {
    SCOPED_TRACE(ContainerName(container));
    const Fixture& fx = Get("s16_stereo_tags", container);
    std::vector<uint8_t> bytes = fx.file;
    std::vector<uint8_t> v1(128, ' ');
    std::memcpy(v1.data(), "TAGTest tone", 12);
    bytes.insert(bytes.end(), v1.begin(), v1.end());
    IMvStream* stream = OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()));
    SourceRef player(LoadFlac(stream));
    ASSERT_TRUE(player);
    EXPECT_EQ(FirstDifference(Drain(*player), fx.expected), -1);
    player->SetStatus(1);
    const int64_t last = player->GetLength(kUnitFrames) - 100;
    player->Seek(last, kUnitFrames);
    EXPECT_EQ(FirstDifference(Drain(*player), Slice(fx.expected, last * fx.frameBytes, 100 * fx.frameBytes)), -1);
  }
}

// ---- Damaged input ----

TEST(FlacPlayer, TruncatedFilesPlayWhatAStraightDecodeGets) {
  const Fixture& fx = Get("s16_stereo_tags");
  const int64_t size = static_cast<int64_t>(fx.file.size());
  for (int64_t cut : {int64_t{42}, int64_t{300}, int64_t{1500}, size / 3, size / 2 + 17, size - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::vector<uint8_t> bytes = Slice(fx.file, 0, cut);
    IMvStream* stream = OpenMemoryStream(bytes.data(), cut);
    SourceRef player(LoadFlac(stream));
    if (!player) {
      FreeStream(stream);
      continue;  // cut inside the metadata
    }
    const std::vector<uint8_t> got = Drain(*player);
    FlacReference ref = DecodeFlacReference(bytes);
    EXPECT_EQ(FirstDifference(got, Expected(ref)), -1);
    EXPECT_LE(static_cast<int64_t>(got.size()), player->GetLength(kUnitBytes));
  }
}

TEST(FlacPlayer, DamagedFilesEndWithoutOverrunAndLoopingThemTerminates) {
  const Fixture& fx = Get("s16_6ch");
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<uint8_t> bytes = fx.file;
    uint32_t x = seed;
    for (int i = 0; i < 40; ++i) {
      x = x * 1664525u + 1013904223u;
      // Leave the first 42 bytes (magic + STREAMINFO) so most inputs get past the loader.
      bytes[42 + (x >> 8) % (bytes.size() - 42)] ^= static_cast<uint8_t>(1u << (x % 8));
    }
    for (int loop : {0, 1}) {
      IMvStream* stream = OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()));
      SourceRef player(LoadFlac(stream));
      if (!player) {
        FreeStream(stream);
        continue;
      }
      player->SetLoopMode(loop);
      const int64_t length = player->GetLength(kUnitBytes);
      const std::vector<uint8_t> got = Drain(*player, 3 * length);
      if (loop == 0) {
        EXPECT_LE(static_cast<int64_t>(got.size()), length);
      }
      // Seeking a damaged file answers, one way or the other.
      player->SetStatus(1);
      player->Seek(player->GetLength(kUnitFrames) / 2, kUnitFrames);
      Drain(*player, length);
    }
  }
}

}  // namespace
