#include "engine/decoders/dumb_player.h"

#include <dumb.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/decoders/dumb_resample_guard.h"
#include "support/module_writer.h"
#include "engine/decoders/mv_stream.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

// One song in every format: speed 1 at 160 BPM makes each row one tick of exactly 1024 DUMB
// units (1/64 s), so a 64-row pattern lasts one second and the song `orders` seconds.
constexpr int kOrders = 3;
constexpr int64_t kSongFrames = 44100 * kOrders;

ModuleSong TimedSong() { return SimpleSong(kOrders, 64, 1, 160); }

struct Format {
  const char* name;
  std::function<std::vector<uint8_t>(const ModuleSong&)> make;
};

const Format kFormats[] = {
    {"Mod", MakeMod},
    {"OldMod", MakeOldMod},
    {"Xm", MakeXm},
    {"It", MakeIt},
    {"ItInstruments",
     [](const ModuleSong& spec) {
       ModuleSong s = spec;
       s.itInstruments = true;
       return MakeIt(s);
     }},
    {"S3m", [](const ModuleSong& spec) { return MakeS3m(spec); }},
};

// A module loaded from memory or from a file; releases the player (or frees a rejected stream).
class Loaded {
 public:
  Loaded(std::vector<uint8_t> bytes, bool fromFile) : bytes_(std::move(bytes)) {
    if (fromFile) {
      path_ = dir_.File("module.bin");
      WriteFile(path_, bytes_);
      stream_ = OpenFileStream(path_);
    } else {
      stream_ = OpenMemoryStream(bytes_.data(), static_cast<int64_t>(bytes_.size()));
    }
    player_ = LoadDumb(stream_, &why_);
  }
  ~Loaded() {
    if (!player_) FreeStream(stream_);
  }
  DumbPlayer* operator->() const { return player_.get(); }
  DumbPlayer* get() const { return player_.get(); }
  IMvStream* stream() const { return stream_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  const std::string& why() const { return why_; }

 private:
  std::vector<uint8_t> bytes_;
  TempDir dir_;
  std::string path_;
  IMvStream* stream_ = nullptr;
  MvRef<DumbPlayer> player_;  // frees the stream with the player
  std::string why_;
};

// Renders until the source delivers less than asked; answers the PCM and the last result.
std::vector<uint8_t> RenderToEnd(DumbPlayer* player, int32_t request, int32_t* lastResult = nullptr) {
  std::vector<uint8_t> pcm;
  std::vector<uint8_t> buffer(static_cast<size_t>(request));
  for (int guard = 0; guard < 1000000; ++guard) {
    const int32_t got = player->FillBuffer(buffer.data(), request);
    pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + got);
    if (lastResult) *lastResult = got;
    if (got < request - request % 4) break;
  }
  return pcm;
}

int64_t Render(DumbPlayer* player, int64_t frames) {
  std::vector<uint8_t> buffer(4096);
  int64_t done = 0;
  while (done < frames) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(1024, frames - done) * 4);
    const int32_t got = player->FillBuffer(buffer.data(), want);
    done += got / 4;
    if (got < want) break;
  }
  return done;
}

class DumbFormatTest : public ::testing::TestWithParam<std::tuple<Format, bool>> {
 protected:
  std::vector<uint8_t> Make(const ModuleSong& spec) { return std::get<0>(GetParam()).make(spec); }
  bool FromFile() const { return std::get<1>(GetParam()); }
};

TEST_P(DumbFormatTest, LoadsWithExactLengthInEveryUnit) {
  Loaded m(Make(TimedSong()), FromFile());
  ASSERT_NE(m.get(), nullptr);
  EXPECT_EQ(m->GetChannels(), 2);
  EXPECT_EQ(m->GetSampleRate(), 44100);
  EXPECT_EQ(m->GetBits(), 16);
  EXPECT_EQ(m->IsSeekable(), 1);
  EXPECT_EQ(m->GetLoopMode(), 0);
  EXPECT_EQ(m->GetLength(kUnitBytes), kSongFrames * 4);
  EXPECT_EQ(m->GetLength(kUnitFrames), kSongFrames);
  EXPECT_EQ(m->GetLength(kUnitMilliseconds), 1000 * kOrders);
  EXPECT_EQ(m->GetLength(kUnitOrder), kOrders);
  EXPECT_EQ(m->GetLength(kUnitRow), 0);  // not a length unit
}

TEST_P(DumbFormatTest, NothingBeforeStatusOneThenWholeFramesOnly) {
  Loaded m(Make(TimedSong()), FromFile());
  ASSERT_NE(m.get(), nullptr);
  std::vector<uint8_t> buffer(4410, 0xAA);
  EXPECT_EQ(m->GetStatus(), 0);
  EXPECT_EQ(m->FillBuffer(buffer.data(), 4410), 0);
  EXPECT_EQ(m->GetPosition(kUnitBytes), 0);
  m->SetStatus(1);
  EXPECT_EQ(m->FillBuffer(buffer.data(), 0), 0);
  EXPECT_EQ(m->FillBuffer(buffer.data(), 4410), 4408);  // 1102 frames
  EXPECT_EQ(buffer[4408], 0xAA);                         // the odd bytes are not written
  EXPECT_EQ(m->GetPosition(kUnitBytes), 4408);
  EXPECT_EQ(m->FillBuffer(buffer.data(), 3), 0);
}

TEST_P(DumbFormatTest, EndsAfterTheSongWhenNotLooping) {
  Loaded m(Make(TimedSong()), FromFile());
  ASSERT_NE(m.get(), nullptr);
  m->SetStatus(1);
  int32_t last = 0;
  const std::vector<uint8_t> pcm = RenderToEnd(m.get(), 1234, &last);  // odd size on purpose
  EXPECT_LT(last, 1232);                                               // a short return ...
  EXPECT_EQ(last % 4, 0);
  EXPECT_EQ(m->GetStatus(), 0);                                        // ... ends the source
  EXPECT_NEAR(static_cast<double>(pcm.size() / 4), static_cast<double>(kSongFrames), 2.0);
  std::vector<uint8_t> buffer(1234);
  EXPECT_EQ(m->FillBuffer(buffer.data(), 1234), 0);
  // The loop callback restarted the song: playing again starts from the top, identically.
  EXPECT_EQ(m->GetPosition(kUnitOrder), 0);
  m->SetStatus(1);
  const std::vector<uint8_t> again = RenderToEnd(m.get(), 1234);
  EXPECT_EQ(again, pcm);
}

TEST_P(DumbFormatTest, LoopsSeamlesslyWhenLooping) {
  Loaded m(Make(TimedSong()), FromFile());
  ASSERT_NE(m.get(), nullptr);
  m->SetStatus(1);
  m->SetLoopMode(1);
  EXPECT_EQ(Render(m.get(), kSongFrames + 5000), kSongFrames + 5000);
  EXPECT_EQ(m->GetStatus(), 1);
  EXPECT_EQ(m->GetPosition(kUnitOrder), 0);  // back at the first order
  EXPECT_LT(m->GetPosition(kUnitFrames), 5000 + 1024);
}

TEST_P(DumbFormatTest, FileAndMemoryInputRenderAlike) {
  Loaded a(Make(TimedSong()), FromFile());
  Loaded b(Make(TimedSong()), !FromFile());
  ASSERT_NE(a.get(), nullptr);
  ASSERT_NE(b.get(), nullptr);
  a->SetStatus(1);
  b->SetStatus(1);
  const std::vector<uint8_t> pa = RenderToEnd(a.get(), 4096);
  EXPECT_EQ(pa, RenderToEnd(b.get(), 4096));
  bool sound = false;
  for (size_t i = 0; i + 1 < pa.size() && !sound; i += 2) sound = pa[i] != 0 || pa[i + 1] != 0;
  EXPECT_TRUE(sound) << "the song is silent";
}

TEST_P(DumbFormatTest, SeeksByTimeAndClampsToTheSong) {
  Loaded m(Make(TimedSong()), FromFile());
  ASSERT_NE(m.get(), nullptr);
  m->SetStatus(1);
  EXPECT_EQ(m->Seek(1000, kUnitMilliseconds), 176400);  // DUMB position 65535: 44100 * step
  EXPECT_EQ(m->GetPosition(kUnitFrames), 44100);
  EXPECT_EQ(m->GetStatus(), 1);  // a seek leaves the status alone
  Render(m.get(), 100);  // past the first tick of order 1, which is one unit away
  EXPECT_EQ(m->GetPosition(kUnitOrder), 1);
  EXPECT_EQ(m->GetPosition(kUnitRow), 0);

  EXPECT_EQ(m->Seek(4 * 22050 + 3, kUnitBytes), 4 * 22050);  // bytes: whole frames
  EXPECT_EQ(m->Seek(12345, kUnitFrames), 12345 * 4);
  EXPECT_EQ(m->Seek(7, 3), 12345 * 4);  // unknown unit: nothing changes
  EXPECT_EQ(m->Seek(-5, kUnitFrames), 0);
  // Far beyond the end: clamped, so DUMB does not play around the song over and over.
  EXPECT_EQ(m->Seek(INT64_MAX / 2, kUnitFrames), kSongFrames * 4);
  EXPECT_EQ(m->Seek(INT64_MAX, kUnitMilliseconds), kSongFrames * 4);
  EXPECT_EQ(m->Seek(INT64_MIN, kUnitMilliseconds), 0);
}

TEST_P(DumbFormatTest, SeeksByOrderAndReportsOrderAndRow) {
  Loaded m(Make(TimedSong()), FromFile());
  ASSERT_NE(m.get(), nullptr);
  m->SetStatus(1);
  m->SetLoopMode(1);
  EXPECT_EQ(m->Seek(2, kUnitOrder), 0);  // a renderer started at an order reports position 0
  EXPECT_EQ(m->GetPosition(kUnitOrder), 2);
  EXPECT_EQ(m->GetPosition(kUnitRow), 0);
  // One row per 1024 units: after f frames the song is at f * step units.
  for (int64_t frames : {1000, 3000, 30000}) {
    ASSERT_TRUE(m->Seek(2, kUnitOrder) == 0);
    Render(m.get(), frames);
    const double units = static_cast<double>(frames) * 97391.0 / 65536.0;
    EXPECT_EQ(m->GetPosition(kUnitOrder), 2);
    EXPECT_EQ(m->GetPosition(kUnitRow), static_cast<int64_t>(units / 1024.0)) << frames << " frames";
    EXPECT_EQ(m->GetPosition(kUnitBytes), frames * 4);
  }
  // The last order ends into the first.
  Render(m.get(), 44100);
  EXPECT_EQ(m->GetPosition(kUnitOrder), 0);
  // Orders outside the list change nothing.
  const int64_t before = m->GetPosition(kUnitBytes);
  EXPECT_EQ(m->Seek(-1, kUnitOrder), before);
  EXPECT_EQ(m->Seek(kOrders + 1, kUnitOrder), before);
  EXPECT_EQ(m->GetPosition(kUnitBytes), before);
}

// The bytes are DUMB's own 16-bit rendering (duh_render) in the same request sizes: a loud
// song (eight full-volume channels, so that the sum clips) and sizes that end inside frames.
TEST_P(DumbFormatTest, DeliversDuhRenderOutputExactly) {
  ModuleSong spec = TimedSong();
  spec.channels = 8;
  spec.samples[0] = SquareSample(24, 8, 127);
  for (int p = 0; p < kOrders; ++p)
    for (int c = 1; c < 8; ++c) spec.events.push_back({p, 2 * c, c, 48 + 3 * c, 1});
  const std::vector<uint8_t> bytes = Make(spec);
  Loaded m(bytes, FromFile());
  ASSERT_NE(m.get(), nullptr);
  m->SetStatus(1);

  DUMBFILE* f = dumbfile_open_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  DUH* duh = nullptr;
  for (auto read : {&dumb_read_it_quick, &dumb_read_xm_quick, &dumb_read_mod_quick, &dumb_read_s3m_quick}) {
    // The reader the player used: the one whose format's check passed (see the reader-order tests).
    dumbfile_close(f);
    f = dumbfile_open_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    if (std::memcmp(bytes.data(), "IMPM", 4) == 0 && read != &dumb_read_it_quick) continue;
    if (std::memcmp(bytes.data(), "Extended", 8) == 0 && read != &dumb_read_xm_quick) continue;
    if (bytes.size() > 48 && std::memcmp(&bytes[44], "SCRM", 4) == 0 && read != &dumb_read_s3m_quick) continue;
    if ((duh = read(f)) != nullptr) break;
  }
  ASSERT_NE(duh, nullptr);
  DUH_SIGRENDERER* sr = duh_start_sigrenderer(duh, 0, 2, 0);
  dumb_it_set_loop_callback(duh_get_it_sigrenderer(sr), &dumb_it_callback_terminate, nullptr);

  bool clipped = false;
  std::vector<uint8_t> ours(4100), theirs(4100);
  for (int i = 0;; ++i) {
    const int32_t request = (i % 3 == 0) ? 4099 : (i % 3 == 1) ? 1020 : 7;  // 1024, 255 and 1 frames
    const int32_t got = m->FillBuffer(ours.data(), request);
    const long frames = duh_render(sr, 16, 0, 1.0f, 65536.0f / 44100.0f, request / 4, theirs.data());
    ASSERT_EQ(got, 4 * frames) << "request " << i;
    ASSERT_EQ(std::memcmp(ours.data(), theirs.data(), static_cast<size_t>(got)), 0) << "request " << i;
    for (int32_t k = 0; k + 1 < got && !clipped; k += 2)
      clipped = (ours[k] == 0xFF && ours[k + 1] == 0x7F) || (ours[k] == 0x00 && ours[k + 1] == 0x80);
    if (got < request - request % 4) break;
  }
  EXPECT_TRUE(clipped) << "the song is meant to clip";
  duh_end_sigrenderer(sr);
  unload_duh(duh);
  dumbfile_close(f);
}

// The load plays the song through once (bounded) and builds no checkpoints; the first seek
// beyond 30 s builds them. Length and far seeks are still exactly those of DUMB's complete reader
// (which runs its own run-through at load): a 75 s song with a pattern loop.
TEST_P(DumbFormatTest, LengthAndFarSeeksMatchDumbsOwnRunThrough) {
  ModuleSong spec = TimedSong();
  spec.orders.clear();
  for (int i = 0; i < 25; ++i)
    for (uint8_t p = 0; p < kOrders; ++p) spec.orders.push_back(p);
  spec.events.push_back({1, 8, 1, -1, 0, ModuleEffect::kPatternLoop, 0});
  spec.events.push_back({1, 40, 1, -1, 0, ModuleEffect::kPatternLoop, 2});
  for (int p = 0; p < kOrders; ++p) spec.events.push_back({p, 20, 2, 50 + 7 * p, 1});
  const std::vector<uint8_t> bytes = Make(spec);
  Loaded m(bytes, FromFile());
  ASSERT_NE(m.get(), nullptr) << m.why();

  DUMBFILE* f = dumbfile_open_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  const bool it = std::memcmp(bytes.data(), "IMPM", 4) == 0;
  const bool xm = std::memcmp(bytes.data(), "Extended", 8) == 0;
  const bool s3m = bytes.size() > 48 && std::memcmp(&bytes[44], "SCRM", 4) == 0;
  DUH* duh = it ? dumb_read_it(f) : xm ? dumb_read_xm(f) : s3m ? dumb_read_s3m(f) : dumb_read_mod(f);
  ASSERT_NE(duh, nullptr);
  const int64_t referenceFrames =
      static_cast<int64_t>(static_cast<double>(duh_get_length(duh)) * DumbPlayer::kBytesPerUnit) / 4;
  EXPECT_GT(referenceFrames, 44100 * 75);  // the loop adds to the 75 orders
  EXPECT_EQ(m->GetLength(kUnitFrames), referenceFrames);

  m->SetStatus(1);
  std::vector<uint8_t> ours(4096), theirs(4096);
  for (const int64_t frame : {int64_t{44100} * 10, int64_t{44100} * 62, int64_t{44100} * 31, referenceFrames - 300}) {
    EXPECT_EQ(m->Seek(frame, kUnitFrames), frame * 4);
    const long units = static_cast<long>(static_cast<double>(frame) * static_cast<double>(DumbPlayer::kStep));
    DUH_SIGRENDERER* sr = duh_start_sigrenderer(duh, 0, 2, units);
    ASSERT_NE(sr, nullptr);
    dumb_it_set_loop_callback(duh_get_it_sigrenderer(sr), &dumb_it_callback_terminate, nullptr);
    const int32_t got = m->FillBuffer(ours.data(), 4096);
    const long frames = duh_render(sr, 16, 0, 1.0f, 65536.0f / 44100.0f, 1024, theirs.data());
    EXPECT_EQ(got, 4 * frames) << "seek to " << frame;
    EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), static_cast<size_t>(std::min<long>(got, 4 * frames))), 0)
        << "seek to " << frame;
    duh_end_sigrenderer(sr);
  }
  unload_duh(duh);
  dumbfile_close(f);
}

std::string FormatName(const ::testing::TestParamInfo<std::tuple<Format, bool>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "File" : "Memory");
}

INSTANTIATE_TEST_SUITE_P(Formats, DumbFormatTest, ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::Bool()),
                         FormatName);

// ---------------------------------------------------------------------------------------------

// An S3M whose bytes also satisfy DUMB's MOD reader (which takes anything without a tag as an
// old 15-sample module): the MOD reader is tried first, yet the S3M must reach its own reader.
TEST(DumbReaderOrder, AnS3mIsNotTakenByTheModReader) {
  ModuleSong spec = TimedSong();
  std::vector<uint8_t> bytes = MakeS3m(spec, 64);  // leaves offsets 0x60.. 1023 free
  bytes[470] = 1;                                  // as an old MOD: one order ...
  for (int i = 472; i < 600; ++i) bytes[static_cast<size_t>(i)] = 0;  // ... of pattern 0
  bytes.resize(std::max<size_t>(bytes.size(), 2u << 20), 0);           // room for its "samples"

  DUMBFILE* f = dumbfile_open_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  DUH* asMod = dumb_read_mod_quick(f);
  ASSERT_NE(asMod, nullptr) << "precondition: DUMB's MOD reader accepts these bytes";
  EXPECT_EQ(dumb_it_sd_get_n_orders(duh_get_it_sigdata(asMod)), 1);
  unload_duh(asMod);
  dumbfile_close(f);

  for (bool fromFile : {false, true}) {
    Loaded m(bytes, fromFile);
    ASSERT_NE(m.get(), nullptr);
    EXPECT_EQ(m->GetLength(kUnitOrder), kOrders);
    EXPECT_EQ(m->GetLength(kUnitFrames), kSongFrames);
  }
}

TEST(DumbReaderOrder, EachFormatReachesItsReader) {
  // A song of 5 orders, distinct from the MOD reader's view of any of them.
  const ModuleSong spec = SimpleSong(5, 64, 1, 160);
  for (const Format& format : kFormats) {
    Loaded m(format.make(spec), false);
    ASSERT_NE(m.get(), nullptr) << format.name;
    EXPECT_EQ(m->GetLength(kUnitOrder), 5) << format.name;
    EXPECT_EQ(m->GetLength(kUnitMilliseconds), 5000) << format.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Damaged or implausible input is refused before DUMB's readers see it, and the stream is left
// open, rewound, for the next loader.

void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLe32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}
void PutLe16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t GetLe16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

// IT offsets from the module writer's layout (one sample, sample mode unless noted).
size_t ItSampleHeader(const std::vector<uint8_t>& it) {
  const size_t orders = GetLe16(it, 0x20), instruments = GetLe16(it, 0x22);
  return GetLe32(it, 0xC0 + orders + 4 * instruments);
}
size_t ItPattern(const std::vector<uint8_t>& it) {
  const size_t orders = GetLe16(it, 0x20), instruments = GetLe16(it, 0x22), samples = GetLe16(it, 0x24);
  return GetLe32(it, 0xC0 + orders + 4 * (instruments + samples));
}

struct Damage {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
};

const Damage kDamage[] = {
    {"Empty", [] { return std::vector<uint8_t>(); }},
    {"Zeros", [] { return std::vector<uint8_t>(70000, 0); }},
    {"Noise", [] { return Noise(200000, 7); }},
    {"Text", [] {
       std::string t;
       while (t.size() < 20000) t += "Some plain text, as a README would hold: 0123456789 ABCDEF!\n";
       return std::vector<uint8_t>(t.begin(), t.end());
     }},
    {"DamagedWav", [] {
       std::vector<uint8_t> w = MakeWav(WavLayout{}, Pcm16(TestPattern16(20000, 2)));
       w[20] = 0x55;  // no longer a format the WAV reader knows
       return w;
     }},
    {"WavOfSilence", [] { return MakeWav(WavLayout{}, std::vector<uint8_t>(200000, 0)); }},
    {"ItTempoZero", [] {  // DUMB would divide by zero
       auto b = MakeIt(TimedSong());
       b[0x33] = 0;
       return b;
     }},
    {"XmTempoZero", [] {
       auto b = MakeXm(TimedSong());
       PutLe16(b, 78, 0);
       return b;
     }},
    {"XmTempoWithALowByteOfZero", [] {  // DUMB keeps only the low byte
       auto b = MakeXm(TimedSong());
       PutLe16(b, 78, 256);
       return b;
     }},
    {"S3mTempoZero", [] {
       auto b = MakeS3m(TimedSong());
       b[0x32] = 0;
       return b;
     }},
    {"ItSampleRateOverflowingDumbsStep", [] {  // DUMB's resampler would loop for ever
       auto b = MakeIt(TimedSong());
       PutLe32(b, ItSampleHeader(b) + 0x3C, 4294320299u);
       return b;
     }},
    {"S3mSampleRateOverflowingDumbsStep", [] {
       auto b = MakeS3m(TimedSong());
       const size_t orders = GetLe16(b, 0x20);
       PutLe32(b, GetLe16(b, 0x60 + orders) * 16u + 0x20, 0x7FFFFFFF);
       return b;
     }},
    {"ItTooManySamples", [] {
       auto b = MakeIt(TimedSong());
       PutLe16(b, 0x24, 300);
       return b;
     }},
    {"ItSampleBeyondTheFile", [] {
       auto b = MakeIt(TimedSong());
       PutLe32(b, ItSampleHeader(b) + 0x30, 0x7FFFFFF0);
       PutLe32(b, ItSampleHeader(b) + 0x34, 0), PutLe32(b, ItSampleHeader(b) + 0x38, 0x7FFFFFF0);
       return b;
     }},
    {"ItCompressedStereoSample", [] {  // DUMB would end the process
       auto b = MakeIt(TimedSong());
       b[ItSampleHeader(b) + 0x12] |= 8 | 4;
       return b;
     }},
    {"ItCompressedSampleTooLong", [] {
       auto b = MakeIt(TimedSong());
       b[ItSampleHeader(b) + 0x12] = 1 | 8;
       PutLe32(b, ItSampleHeader(b) + 0x30, 0x40000000);
       return b;
     }},
    {"ItTwoEventsForOneChannelInARow", [] {  // DUMB would write a report file, or abort
       ModuleSong s = TimedSong();
       s.events.push_back({0, 0, 1, 62, 1});  // row 0 now holds channels 1 and 2 ...
       auto b = MakeIt(s);
       const size_t p = ItPattern(b);
       for (size_t i = p + 8; i < p + 8 + GetLe16(b, p); ++i)
         if (b[i] == (2 | 0x80)) {
           b[i] = 1 | 0x80;  // ... and then channel 1 twice
           break;
         }
       return b;
     }},
    {"ItEnvelopeWith26Nodes", [] {
       ModuleSong s = TimedSong();
       s.itInstruments = true;
       auto b = MakeIt(s);
       const size_t orders = GetLe16(b, 0x20);
       b[GetLe32(b, 0xC0 + orders) + 0x182 + 1] = 26;
       return b;
     }},
    {"ItPatternEntryPastItsData", [] {
       auto b = MakeIt(TimedSong());
       const size_t p = ItPattern(b);
       const uint32_t length = GetLe16(b, p);
       b[p + 8 + length - 1] = 0x81;  // a channel byte that wants a mask after the data
       return b;
     }},
    {"ItKeyOffOfXmInSampleMode", [] {  // DUMB's effect 32 reads a null instrument (found by fuzzing)
       ModuleSong s = TimedSong();
       s.events.push_back({0, 8, 1, 62, 1, ModuleEffect::kSpeed, 0x77});
       auto b = MakeIt(s);
       const size_t p = ItPattern(b);
       for (size_t i = p + 8; i + 1 < p + 8 + GetLe16(b, p); ++i)
         if (b[i] == 1 && b[i + 1] == 0x77) {
           b[i] = 32, b[i + 1] = 0;
           break;
         }
       return b;
     }},
    {"S3mKeyOffOfXm", [] {
       ModuleSong s = TimedSong();
       s.events.push_back({0, 8, 1, 62, 1, ModuleEffect::kSpeed, 0x77});
       auto b = MakeS3m(s);
       for (size_t i = 0x60; i + 1 < b.size(); ++i)
         if (b[i] == 1 && b[i + 1] == 0x77) {
           b[i] = 32, b[i + 1] = 2;
           break;
         }
       return b;
     }},
    {"ItPatternBeyondTheFile", [] {
       auto b = MakeIt(TimedSong());
       PutLe16(b, ItPattern(b), 0xFFF0);
       return b;
     }},
    {"XmInstrumentHeaderTooSmall", [] {  // DUMB would step back before its buffer
       auto b = MakeXm(TimedSong());
       PutLe32(b, XmFirstInstrument(b), 20);
       return b;
     }},
    {"XmVibratoWaveformPastTheFour", [] {  // DUMB refuses it and leaks (found by fuzzing)
       auto b = MakeXm(TimedSong());
       b[XmFirstInstrument(b) + 235] = 4;
       return b;
     }},
    {"XmPatternEntryPastItsData", [] {
       auto b = MakeXm(TimedSong());
       b[336 + 9 + GetLe16(b, 336 + 7) - 1] = 0x9F;  // packed flag wanting 5 more bytes
       return b;
     }},
    {"XmSampleBeyondTheFile", [] {
       auto b = MakeXm(TimedSong());
       PutLe32(b, XmFirstInstrument(b) + 263, 0xF0000000);
       b[XmFirstInstrument(b) + 263 + 14] = 0;  // no loop: all of it would be read
       return b;
     }},
    {"S3mSampleOf3GB", [] {  // DUMB would allocate 3 GB and read it byte by byte
       auto b = MakeS3m(TimedSong());
       const size_t orders = GetLe16(b, 0x20);
       const size_t header = GetLe16(b, 0x60 + orders) * 16u;
       PutLe32(b, header + 0x10, 0xC0000000u);
       b[header + 0x1F] = 0;  // no loop
       return b;
     }},
    {"S3mTooManyPatterns", [] {
       auto b = MakeS3m(TimedSong());
       PutLe16(b, 0x24, 300);
       return b;
     }},
    {"ModFlt8", [] {  // DUMB would write through an unset pointer
       auto b = MakeMod(TimedSong());
       std::memcpy(&b[1080], "FLT8", 4);
       return b;
     }},
    {"ModCutOff", [] {
       auto b = MakeMod(TimedSong());
       b.resize(1084 + 1024 * kOrders - 100);
       return b;
     }},
    {"OldModWithNoiseForPatterns", [] {
       auto b = MakeOldMod(TimedSong());
       auto n = Noise(1024 * kOrders, 3);
       std::copy(n.begin(), n.end(), b.begin() + 600);
       return b;
     }},
    {"OldModLoudSample", [] {
       auto b = MakeOldMod(TimedSong());
       b[20 + 25] = 200;  // volume of sample 1
       return b;
     }},
    {"OldModAsTheStartOfAWav", [] {
       auto b = MakeOldMod(TimedSong());
       std::memcpy(&b[0], "RIFF", 4);
       std::memcpy(&b[8], "WAVE", 4);
       return b;
     }},
    {"SongLongerThanTwoHours", [] {
       // 256 orders of 200 rows at speed 255 and 32 BPM: about 12 days.
       ModuleSong s = SimpleSong(1, 200, 255, 32);
       s.orders.assign(256, 0);
       return MakeIt(s);
     }},
};

class DumbRejectTest : public ::testing::TestWithParam<std::tuple<Damage, bool>> {};

TEST_P(DumbRejectTest, IsRefusedAndLeavesTheStreamForTheNextLoader) {
  const std::vector<uint8_t> bytes = std::get<0>(GetParam()).make();
  const auto cwdBefore = std::filesystem::exists("dupentry.txt");
  Loaded m(bytes, std::get<1>(GetParam()));
  ASSERT_NE(m.stream(), nullptr);
  EXPECT_EQ(m.get(), nullptr);
  EXPECT_EQ(std::filesystem::exists("dupentry.txt"), cwdBefore);
  // The stream is open and reads the whole input from the start.
  m.stream()->Seek(0);
  std::vector<uint8_t> back(bytes.size());
  if (!back.empty()) {
    EXPECT_EQ(m.stream()->Read(back.data(), static_cast<int32_t>(back.size())), static_cast<int32_t>(back.size()));
  }
  EXPECT_EQ(back, bytes);
}

std::string DamageName(const ::testing::TestParamInfo<std::tuple<Damage, bool>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "File" : "Memory");
}

INSTANTIATE_TEST_SUITE_P(Damaged, DumbRejectTest, ::testing::Combine(::testing::ValuesIn(kDamage), ::testing::Bool()),
                         DamageName);

// A module that a check recognised says why it was refused; other content says nothing, so
// that the registry can say it is no format it knows.
TEST(DumbReject, SaysWhyForRecognisedModules) {
  const std::pair<const char*, const char*> cases[] = {
      {"Text", ""},
      {"Noise", ""},
      {"DamagedWav", ""},
      {"ItTempoZero", "module: damaged header"},
      {"ItTooManySamples", "module: damaged header"},
      {"ItSampleBeyondTheFile", "module: damaged sample data"},
      {"ItEnvelopeWith26Nodes", "module: damaged instrument data"},
      {"ItPatternEntryPastItsData", "module: damaged pattern data"},
      {"XmTempoZero", "module: damaged header"},
      {"XmInstrumentHeaderTooSmall", "module: damaged instrument data"},
      {"XmPatternEntryPastItsData", "module: damaged pattern data"},
      {"S3mKeyOffOfXm", "module: damaged pattern data"},
      {"ModCutOff", "module: pattern data cut short"},
      {"SongLongerThanTwoHours", "module: the song does not end within two hours"},
  };
  for (const auto& [name, why] : cases) {
    SCOPED_TRACE(name);
    const Damage* damage = nullptr;
    for (const Damage& d : kDamage)
      if (std::string(d.name) == name) damage = &d;
    ASSERT_NE(damage, nullptr);
    Loaded m(damage->make(), false);
    EXPECT_EQ(m.get(), nullptr);
    EXPECT_EQ(m.why(), why);
  }
}

// The run-through is bounded by work, not by the clock: the longest song of these tests loads
// alike while other threads keep every core busy.
TEST(DumbReject, LongSongLoadsOnABusyMachine) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int i = 0; i < 4; ++i)
    busy.emplace_back([&stop] {
      volatile uint64_t x = 0;
      while (!stop.load(std::memory_order_relaxed)) x = x * 3 + 1;
    });
  const ModuleSong longSong = SimpleSong(1, 180, 255, 64);  // one order: half an hour
  Loaded m(MakeIt(longSong), false);
  stop = true;
  for (std::thread& t : busy) t.join();
  ASSERT_NE(m.get(), nullptr) << m.why();
  EXPECT_GT(m->GetLength(kUnitMilliseconds), 25 * 60 * 1000);
}

// The undamaged originals of the cases above load: the checks refuse the damage, not the format.
TEST(DumbReject, UndamagedOriginalsLoad) {
  ModuleSong withInstruments = TimedSong();
  withInstruments.itInstruments = true;
  ModuleSong longSong = SimpleSong(1, 180, 255, 64);  // one order: half an hour
  for (const std::vector<uint8_t>& bytes : {MakeIt(TimedSong()), MakeIt(withInstruments), MakeXm(TimedSong()),
                                            MakeS3m(TimedSong()), MakeMod(TimedSong()), MakeOldMod(TimedSong()),
                                            MakeIt(longSong)}) {
    Loaded m(bytes, false);
    EXPECT_NE(m.get(), nullptr);
  }
}

// ---------------------------------------------------------------------------------------------
// Voices whose pitch runs out of DUMB's range during playback. Without the resampler guard each
// of these hangs (the 16.16 step overflows), divides by zero (the step rounds to 0) or takes
// minutes per second of song (a one-frame loop spanned tens of thousands of times per output
// frame), at load (DUMB's run-through) or in playback. With it the voice ends and the song
// plays to its end.

// 16 rows at speed 15 and 255 BPM (about 2.4 s): a note on row 0, then a pitch slide on every
// row of the same channel, which reaches DUMB's limit of 128 semitones above C-5 within rows.
ModuleSong SlidingSong(ModuleEffect slide, int param, int note = 60) {
  ModuleSong s = SimpleSong(1, 16, 15, 255);
  s.events[0].note = note;
  for (int row = 1; row < 16; ++row) s.events.push_back({0, row, 0, -1, 0, slide, param});
  return s;
}

std::vector<uint8_t> WithItRate(std::vector<uint8_t> it, uint32_t c5) {
  PutLe32(it, ItSampleHeader(it) + 0x3C, c5);
  return it;
}

struct Runaway {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
};

const Runaway kRunaway[] = {
    {"ItSlideUpPastTheStepLimitInPlayback", [] {  // 1.6 GHz: fits DUMB's run-through, not 44.1 kHz
       return WithItRate(MakeIt(SlidingSong(ModuleEffect::kPortaUp, 0xDF)), 1000000);
     }},
    {"ItSlideUpAtTheHighestRateAllowed", [] {  // 4.9 GHz: the run-through at load would hang
       return WithItRate(MakeIt(SlidingSong(ModuleEffect::kPortaUp, 0xDF)), 3000000);
     }},
    {"ItSlideUpWithInstruments", [] {
       ModuleSong s = SlidingSong(ModuleEffect::kPortaUp, 0x80);
       s.itInstruments = true;
       return WithItRate(MakeIt(s), 2000000);
     }},
    {"XmSlideUpFromAHighRelativeNote", [] {
       auto b = MakeXm(SlidingSong(ModuleEffect::kPortaUp, 0xFF));
       b[XmFirstInstrument(b) + 263 + 16] = 100;  // relative note: 100 semitones up
       return b;
     }},
    {"ItSampleRateZero", [] {  // the step rounds to 0: DUMB would divide by zero
       return WithItRate(MakeIt(SimpleSong(1, 16, 15, 255)), 0);
     }},
    {"ItSlideDownToAStandstill", [] {
       return WithItRate(MakeIt(SlidingSong(ModuleEffect::kPortaDown, 0xDF)), 3);
     }},
    {"ItOneFrameLoopSpannedThousandsOfTimesPerFrame", [] {
       ModuleSong s = SlidingSong(ModuleEffect::kPortaUp, 0xDF);
       s.samples[0].data = {40, -40};
       s.samples[0].loopStart = 1;
       s.samples[0].loopLength = 1;
       return WithItRate(MakeIt(s), 600000);
     }},
};

class DumbRunawayTest : public ::testing::TestWithParam<Runaway> {};

TEST_P(DumbRunawayTest, VoiceEndsAndTheSongPlaysToItsEnd) {
  ASSERT_TRUE(DumbResampleGuard::Active());
  const int64_t endedBefore = DumbResampleGuard::VoicesEnded();
  Loaded m(GetParam().make(), false);
  ASSERT_NE(m.get(), nullptr);
  const int64_t frames = m->GetLength(kUnitFrames);
  EXPECT_GT(frames, 44100 * 2);
  m->SetStatus(1);
  const std::vector<uint8_t> pcm = RenderToEnd(m.get(), 4096);
  EXPECT_NEAR(static_cast<double>(pcm.size() / 4), static_cast<double>(frames), 1024.0);
  EXPECT_EQ(m->GetStatus(), 0);
  EXPECT_GT(DumbResampleGuard::VoicesEnded(), endedBefore);
  // Seeks restart from DUMB's checkpoints and by order: they play the same voices.
  m->SetStatus(1);
  m->Seek(frames / 2, kUnitFrames);
  EXPECT_GT(Render(m.get(), 8192), 0);
  m->Seek(0, kUnitOrder);
  m->SetLoopMode(1);
  EXPECT_EQ(Render(m.get(), frames + 8192), frames + 8192);  // around the loop and on
}

INSTANTIATE_TEST_SUITE_P(Hostile, DumbRunawayTest, ::testing::ValuesIn(kRunaway),
                         [](const ::testing::TestParamInfo<Runaway>& caseInfo) { return std::string(caseInfo.param.name); });

// The self-test behind Active(): a module that drives a voice out of range has it ended by the
// guard on this thread; a tame one does not.
TEST(DumbResampleGuard, SelfTestTellsARunawayVoiceFromATameOne) {
  ASSERT_TRUE(DumbResampleGuard::Active());
  const std::vector<uint8_t> runaway = WithItRate(MakeIt(SlidingSong(ModuleEffect::kPortaUp, 0xDF)), 1000000);
  const std::vector<uint8_t> tame = MakeIt(TimedSong());
  EXPECT_TRUE(DumbResampleGuard::EndsAVoice(runaway));
  EXPECT_FALSE(DumbResampleGuard::EndsAVoice(tame));
  EXPECT_FALSE(DumbResampleGuard::EndsAVoice(std::vector<uint8_t>(100, 0)));  // no module at all
}

TEST(DumbResampleGuard, LeavesEveryStepDumbCanTakeAlone) {
  struct Case {
    double delta;
    long loopFrames;
    bool outOfRange;
  };
  const Case cases[] = {
      {1.0, 0, false},
      {1.0 / 65536.0, 0, false},         // step 1: the slowest DUMB moves
      {0.49 / 65536.0, 0, true},         // rounds to 0
      {0.0, 0, true},
      {-1.0, 0, false},                  // backwards
      {32767.99, 0, false},              // 2147483647 after rounding
      {32768.0, 0, true},                // 2^31: does not fit
      {1.0e12, 0, true},
      {std::nan(""), 0, true},
      {std::numeric_limits<double>::infinity(), 0, true},
      {256.0 * 3, 3, false},             // a loop spanned 256 times per frame
      {256.0 * 3 + 0.01, 3, true},
      {256.0 * 3 + 0.01, 0, false},      // not looping: ends by itself
      {300.0, 1, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DumbResampleGuard::OutOfRange(c.delta, c.loopFrames), c.outOfRange) << c.delta << " " << c.loopFrames;
}

TEST(DumbReject, OtherStreamKindsAreNotRead) {
  class OddStream final : public IMvStream {
   public:
    OddStream() : IMvStream(7) {}
    void Close() override {}
    int32_t Eof() override { return 0; }
    int64_t Size() override { return 0; }
    int64_t Pos() override { return 0; }
    int64_t Seek(int64_t) override { return 0; }
    int64_t SeekFrom(int64_t, int32_t) override { return 0; }
    void Flush() override {}
    int32_t Read(void*, int32_t) override { return 0; }

   protected:
    int32_t RawRead(void*, int32_t) override { return 0; }
  } odd;
  EXPECT_EQ(LoadDumb(&odd), nullptr);
  EXPECT_EQ(LoadDumb(nullptr), nullptr);
}

}  // namespace
