// OggPlayer against a straight libvorbisfile decode of fixtures made with libvorbisenc.
#include "engine/decoders/ogg_player.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <map>
#include <memory>
#include <string>

#include "engine/core/debug_log.h"
#include "engine/decoders/downmix.h"
#include "support/codecs/flac_fixture.h"
#include "source_drain.h"
#include "support/temp_dir.h"
#include "support/codecs/vorbis_fixture.h"
#include "support/wav_writer.h"

namespace {

VorbisSpec Spec(int channels, long rate, int64_t frames, uint32_t seed = 1) {
  VorbisSpec s;
  s.channels = channels;
  s.sampleRate = rate;
  s.frames = frames;
  s.seed = seed;
  s.tags = {"TITLE=Test tone", "ARTIST=MV tests"};
  return s;
}

struct OggCase {
  const char* name;
  std::vector<VorbisSpec> links;  // more than one: a chained file
};

const OggCase kFormats[] = {
    {"stereo", {Spec(2, 44100, 60001)}},
    {"mono", {Spec(1, 22050, 30007)}},
    {"ch3", {Spec(3, 44100, 20011)}},
    {"ch6", {Spec(6, 48000, 40003)}},
    {"chained_stereo_then_mono", {Spec(2, 44100, 30011, 1), Spec(1, 22050, 20000, 2)}},
    {"chained_mono_then_stereo", {Spec(1, 44100, 12345, 3), Spec(2, 44100, 20000, 4)}},
};

const OggCase& FindCase(const std::string& name) {
  for (const OggCase& c : kFormats)
    if (name == c.name) return c;
  ADD_FAILURE() << "no format " << name;
  return kFormats[0];
}

// What our source must deliver for a reference decode: mono and stereo as the 16-bit samples
// ov_read gives; more than two channels as those samples scaled by 1/32767 and downmixed to
// stereo float in Vorbis channel order.
std::vector<uint8_t> Expected(const VorbisReference& ref) {
  if (ref.channels <= 2) return AsBytes(ref.samples);
  std::vector<float> f(ref.samples.size());
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>(ref.samples[i]) * (1.0f / 32767.0f);
  const int64_t frames = static_cast<int64_t>(f.size() / ref.channels);
  std::vector<float> stereo(static_cast<size_t>(frames) * 2);
  Downmix::ForVorbisOrder(ref.channels).Apply(f.data(), frames, stereo.data());
  return AsBytes(stereo);
}

struct Fixture {
  std::vector<uint8_t> file;
  VorbisReference ref;
  std::vector<uint8_t> expected;
  int32_t frameBytes = 0;
};

const Fixture& Get(const std::string& name) {
  static std::map<std::string, std::unique_ptr<Fixture>> cache;
  auto& slot = cache[name];
  if (!slot) {
    slot = std::make_unique<Fixture>();
    int serial = 100;
    for (VorbisSpec link : FindCase(name).links) {
      link.serial = serial++;
      const std::vector<uint8_t> bytes = EncodeVorbis(link);
      slot->file.insert(slot->file.end(), bytes.begin(), bytes.end());
    }
    slot->ref = DecodeVorbisReference(slot->file);
    slot->expected = Expected(slot->ref);
    slot->frameBytes = slot->ref.channels > 2 ? 8 : 2 * slot->ref.channels;
  }
  return *slot;
}

enum class Kind { Memory, File };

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
    const std::string path = h.dir->File("fixture.ogg");
    EXPECT_TRUE(WriteFile(path, bytes));
    h.stream = OpenFileStream(path);
  }
  return h;
}

// ---- Whole-file decode ----

class OggFormat : public testing::TestWithParam<std::tuple<OggCase, Kind>> {};

TEST_P(OggFormat, DeliversTheFirstLinkLikeAStraightDecode) {
  const auto& [format, kind] = GetParam();
  const Fixture& fx = Get(format.name);
  const VorbisSpec& first = format.links.front();
  ASSERT_TRUE(fx.ref.ok);
  ASSERT_EQ(fx.ref.pcmTotal, first.frames);
  ASSERT_EQ(static_cast<int64_t>(fx.ref.samples.size()), first.frames * first.channels);

  StreamHolder h = OpenAs(kind, fx.file);
  ASSERT_NE(h.stream, nullptr);
  SourceRef player(LoadOgg(h.stream));
  ASSERT_TRUE(player);
  EXPECT_EQ(player->GetSampleRate(), first.sampleRate);
  EXPECT_EQ(player->GetChannels(), first.channels > 2 ? 2 : first.channels);
  EXPECT_EQ(player->GetBits(), first.channels > 2 ? 32 : 16);
  EXPECT_EQ(player->GetLength(kUnitFrames), first.frames);  // the first link's length
  EXPECT_EQ(player->GetLength(kUnitBytes), first.frames * fx.frameBytes);
  EXPECT_EQ(player->IsSeekable(), 1);
  EXPECT_EQ(player->GetStatus(), 1);

  const std::vector<uint8_t> got = Drain(*player);
  EXPECT_EQ(static_cast<int64_t>(got.size()), player->GetLength(kUnitBytes));
  EXPECT_EQ(FirstDifference(got, fx.expected), -1);
  EXPECT_EQ(player->GetStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(All, OggFormat, testing::Combine(testing::ValuesIn(kFormats),
                                                          testing::Values(Kind::Memory, Kind::File)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Kind::Memory ? "_memory" : "_file");
                         });

TEST(OggPlayer, LoaderReportsTheLengthInBytes) {
  const Fixture& fx = Get("stereo");
  IMvStream* stream = OpenMemoryStream(fx.file.data(), static_cast<int64_t>(fx.file.size()));
  Mv_SetVerbose(1);
  testing::internal::CaptureStdout();
  OggPlayer* p = LoadOgg(stream);
  const std::string log = testing::internal::GetCapturedStdout();
  Mv_SetVerbose(0);
  SourceRef player(p);
  ASSERT_TRUE(player);
  EXPECT_NE(log.find("MvAudio: OGG Loader...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("MvAudio: OGG accepted! samples=240004\nMvAudio: channels=2\nMvAudio: freq=44100\n"),
            std::string::npos)
      << log;
}

// ---- Seeking ----

class OggSeek : public testing::TestWithParam<const char*> {};

TEST_P(OggSeek, PositionIsTheTargetAndTheDataFollowsFromIt) {
  const Fixture& fx = Get(GetParam());
  StreamHolder h = OpenAs(Kind::Memory, fx.file);
  SourceRef player(LoadOgg(h.stream));
  ASSERT_TRUE(player);
  const int64_t total = player->GetLength(kUnitFrames);
  const int64_t fb = fx.frameBytes;

  // Includes a seek close to the end, a read to the end and a seek back, which is where the
  // library's lapping seek corrupts memory.
  const int64_t targets[] = {total / 2, 0, 1, 4097, total - 1, total - 3000, 22050, 777, total - 2, 0};
  for (int64_t n : targets) {
    SCOPED_TRACE("target frame " + std::to_string(n));
    EXPECT_EQ(player->Seek(n, kUnitFrames), 0);
    EXPECT_EQ(player->GetStatus(), 1);
    EXPECT_EQ(player->GetPosition(kUnitFrames), n);
    const int64_t want = std::min<int64_t>(total - n, 5000) * fb;
    const std::vector<uint8_t> got = Drain(*player, want);
    ASSERT_EQ(static_cast<int64_t>(got.size()), want);
    EXPECT_EQ(FirstDifference(got, Slice(fx.expected, n * fb, want)), -1);
    EXPECT_EQ(player->GetPosition(kUnitBytes), n * fb + want);
  }
  // After a seek the source still ends exactly at the end of the first link.
  const int64_t n = total / 3;
  EXPECT_EQ(player->Seek(n * fb + 1, kUnitBytes), 0);
  EXPECT_EQ(player->GetPosition(kUnitFrames), n);
  EXPECT_EQ(static_cast<int64_t>(Drain(*player).size()), (total - n) * fb);
  EXPECT_EQ(player->GetStatus(), 0);
  // Milliseconds are not a seek unit of this source: frame 0, and status back to 1.
  EXPECT_EQ(player->Seek(1000, kUnitMilliseconds), 0);
  EXPECT_EQ(player->GetStatus(), 1);
  EXPECT_EQ(player->GetPosition(kUnitBytes), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, OggSeek, testing::Values("stereo", "mono", "ch6", "chained_stereo_then_mono"));

TEST(OggPlayer, SeekInBytesOfStereo16) {
  const Fixture& fx = Get("stereo");
  StreamHolder h = OpenAs(Kind::Memory, fx.file);
  SourceRef player(LoadOgg(h.stream));
  ASSERT_TRUE(player);
  EXPECT_EQ(player->Seek(88200, kUnitBytes), 0);
  EXPECT_EQ(player->GetPosition(kUnitFrames), 22050);
  EXPECT_EQ(player->GetPosition(kUnitBytes), 88200);
}

TEST(OggPlayer, AFailedSeekKeepsThePositionAndTheDataAndAnswersTheLibraryError) {
  const Fixture& fx = Get("stereo");
  StreamHolder h = OpenAs(Kind::Memory, fx.file);
  SourceRef player(LoadOgg(h.stream));
  ASSERT_TRUE(player);
  const int64_t fb = fx.frameBytes;
  const std::vector<uint8_t> head = Drain(*player, 10001 * fb + 3);
  ASSERT_EQ(FirstDifference(head, Slice(fx.expected, 0, static_cast<int64_t>(head.size()))), -1);
  for (int64_t bad : {int64_t{-5}, player->GetLength(kUnitFrames) + 100000}) {
    SCOPED_TRACE("target " + std::to_string(bad));
    EXPECT_LT(player->Seek(bad, kUnitFrames), 0);
    EXPECT_EQ(player->GetPosition(kUnitBytes), static_cast<int64_t>(head.size()));
  }
  const std::vector<uint8_t> rest = Drain(*player);
  EXPECT_EQ(FirstDifference(rest, Slice(fx.expected, static_cast<int64_t>(head.size()),
                                        static_cast<int64_t>(fx.expected.size()))),
            -1);
}

// ---- End of data and looping ----

class OggLoop : public testing::TestWithParam<const char*> {};

TEST_P(OggLoop, LoopingIsSeamlessAndTheEndIsClean) {
  const Fixture& fx = Get(GetParam());
  StreamHolder h = OpenAs(Kind::Memory, fx.file);
  SourceRef player(LoadOgg(h.stream));
  ASSERT_TRUE(player);
  const int64_t length = player->GetLength(kUnitBytes);

  player->SetLoopMode(1);
  const int64_t want = length * 5 / 2 + 5;
  const std::vector<uint8_t> looped = Drain(*player, want);
  ASSERT_EQ(static_cast<int64_t>(looped.size()), want);
  EXPECT_EQ(FirstDifference(looped, Cyclic(fx.expected, want)), -1);
  EXPECT_EQ(player->GetStatus(), 1);
  EXPECT_EQ(player->GetPosition(kUnitBytes), want % length);

  player->SetLoopMode(0);
  const int64_t left = length - want % length;
  std::vector<uint8_t> buf(static_cast<size_t>(left + 999), 0);
  EXPECT_EQ(player->FillBuffer(buf.data(), static_cast<int32_t>(buf.size())), left);
  EXPECT_EQ(FirstDifference(Slice(buf, 0, left), Slice(fx.expected, length - left, left)), -1);
  EXPECT_EQ(player->GetStatus(), 0);
  EXPECT_EQ(player->FillBuffer(buf.data(), 100), 0);

  player->SetStatus(1);
  EXPECT_EQ(FirstDifference(Drain(*player), fx.expected), -1);
}

INSTANTIATE_TEST_SUITE_P(Formats, OggLoop, testing::Values("stereo", "mono", "ch6", "chained_stereo_then_mono"));

// ---- Rejection and damaged input ----

struct RejectCase {
  const char* name;
  std::vector<uint8_t> (*make)();
  const char* why;  // the loader's reason; empty for content that is not Ogg
};

std::vector<uint8_t> Wav() { return MakeWav(WavSpec{}, Pcm16(TestPattern16(100, 2))); }
std::vector<uint8_t> Flac() {
  FlacSpec s;
  s.frames = 5000;
  return EncodeFlac(s);
}
std::vector<uint8_t> Empty() { return {}; }
std::vector<uint8_t> HeadersCut() { return Slice(Get("stereo").file, 0, 200); }
std::vector<uint8_t> OggSOnly() { return {'O', 'g', 'g', 'S', 0, 2, 0, 0}; }
std::vector<uint8_t> Noise() {
  std::vector<uint8_t> b(5000);
  uint32_t x = 7;
  for (auto& v : b) v = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  return b;
}

// Recomputes the CRC of the Ogg page at `page` (libogg's own function).
std::vector<uint8_t> WithPageChecksum(std::vector<uint8_t> b, size_t page) {
  ogg_page og{};
  og.header = b.data() + page;
  og.header_len = 27 + b[page + 26];
  og.body = og.header + og.header_len;
  og.body_len = 0;
  for (int i = 0; i < b[page + 26]; ++i) og.body_len += b[page + 27 + static_cast<size_t>(i)];
  ogg_page_checksum_set(&og);
  return b;
}

std::vector<uint8_t> OggFlac() {
  FlacSpec s;
  s.frames = 5000;
  s.ogg = true;
  return EncodeFlac(s);
}
std::vector<uint8_t> SecondHeaderDamaged() {
  std::vector<uint8_t> b = Get("stereo").file;
  // The comment header's page follows the identification page (58 bytes); damage its packet
  // and give the page a valid checksum again, so that libvorbis itself sees the damage.
  const size_t page = 58;
  const size_t packet = page + 27 + b[page + 26];
  b[packet + 1] = 'x';  // "vorbis" becomes "xorbis"
  return WithPageChecksum(b, page);
}

const RejectCase kRejects[] = {
    {"wav", &Wav, ""},
    {"flac", &Flac, ""},
    {"empty", &Empty, ""},
    {"headers_cut", &HeadersCut, "Ogg Vorbis: damaged header"},
    {"oggs_only", &OggSOnly, ""},  // too short for a page
    {"noise", &Noise, ""},
    {"ogg_flac", &OggFlac, "Ogg: neither Vorbis nor FLAC inside"},
    {"second_header_damaged", &SecondHeaderDamaged, "Ogg Vorbis: damaged header"},
};

class OggReject : public testing::TestWithParam<RejectCase> {};

TEST_P(OggReject, LogsTheReasonAndLeavesTheStreamForTheNextLoader) {
  const std::vector<uint8_t> bytes = GetParam().make();
  IMvStream* stream = OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()));
  Mv_SetVerbose(1);
  testing::internal::CaptureStdout();
  std::string why;
  OggPlayer* result = LoadOgg(stream, &why);
  const std::string log = testing::internal::GetCapturedStdout();
  Mv_SetVerbose(0);
  EXPECT_EQ(result, nullptr);
  EXPECT_NE(log.find("MvAudio: OGG decoder rejected\n"), std::string::npos) << log;
  EXPECT_EQ(why, GetParam().why);
  stream->Seek(0);
  std::vector<uint8_t> again(bytes.size() + 1);
  EXPECT_EQ(stream->Read(again.data(), static_cast<int32_t>(again.size())), static_cast<int32_t>(bytes.size()));
  again.resize(bytes.size());
  EXPECT_EQ(again, bytes);
  FreeStream(stream);
}

INSTANTIATE_TEST_SUITE_P(Inputs, OggReject, testing::ValuesIn(kRejects),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OggPlayer, TruncatedFilesPlayWhatAStraightDecodeGets) {
  const Fixture& fx = Get("stereo");
  const int64_t size = static_cast<int64_t>(fx.file.size());
  for (int64_t cut : {size / 4, size / 2 + 17, size - 1, size - 300}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::vector<uint8_t> bytes = Slice(fx.file, 0, cut);
    IMvStream* stream = OpenMemoryStream(bytes.data(), cut);
    SourceRef player(LoadOgg(stream));
    ASSERT_TRUE(player);
    const VorbisReference ref = DecodeVorbisReference(bytes);
    EXPECT_EQ(player->GetLength(kUnitFrames), ref.pcmTotal);
    const std::vector<uint8_t> got = Drain(*player);
    EXPECT_EQ(static_cast<int64_t>(got.size()), player->GetLength(kUnitBytes));
    EXPECT_EQ(FirstDifference(got, Slice(Expected(ref), 0, player->GetLength(kUnitBytes))), -1);
  }
}

TEST(OggPlayer, DamagedFilesEndWithoutOverrunAndLoopingThemTerminates) {
  const Fixture& fx = Get("ch6");
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<uint8_t> bytes = fx.file;
    uint32_t x = seed;
    for (int i = 0; i < 40; ++i) {
      x = x * 1664525u + 1013904223u;
      bytes[(x >> 8) % bytes.size()] ^= static_cast<uint8_t>(1u << (x % 8));
    }
    for (int loop : {0, 1}) {
      IMvStream* stream = OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()));
      SourceRef player(LoadOgg(stream));
      if (!player) {
        FreeStream(stream);
        continue;
      }
      player->SetLoopMode(loop);
      const int64_t length = player->GetLength(kUnitBytes);
      const std::vector<uint8_t> got = Drain(*player, 3 * length + 4096);
      if (loop == 0) {
        EXPECT_LE(static_cast<int64_t>(got.size()), length);
      }
      player->Seek(player->GetLength(kUnitFrames) / 2, kUnitFrames);
      Drain(*player, length);
    }
  }
}

}  // namespace
