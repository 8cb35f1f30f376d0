// OpenMptPlayer against libopenmpt's own rendering of the same module, called directly: modules
// that DUMB refuses (a format it does not read, damage its validator or reader refuses), played
// through, looped, and sought by time, order and row.
#include "engine/decoders/openmpt_player.h"

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/core/debug_log.h"
#include "engine/decoders/dumb_player.h"
#include "source_drain.h"
#include "support/module_writer.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

constexpr int kOrders = 3;

// Speed 1 at 160 BPM: one tick per row, 64 rows an order. The 669 format has a fixed tick rate
// of its own, so its song lasts longer.
ModuleSong TimedSong() { return SimpleSong(kOrders, 64, 1, 160); }

void PutLe16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

struct Fixture {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
};

// Modules that never reach DUMB's renderer, each for another reason.
const Fixture kRefusedByDumb[] = {
    {"Composer669", [] { return Make669(TimedSong()); }},  // a format DUMB does not read
    {"XmVibratoWaveformPastTheFour", [] {                  // DUMB's reader refuses it
       auto b = MakeXm(TimedSong());
       b[XmFirstInstrument(b) + 235] = 4;
       return b;
     }},
    {"XmTempoOf256", [] {  // the validator refuses it (DUMB keeps only the low byte)
       auto b = MakeXm(TimedSong());
       PutLe16(b, 78, 256);
       return b;
     }},
    {"ItTempoZero", [] {  // the validator refuses it (DUMB would divide by zero)
       auto b = MakeIt(TimedSong());
       b[0x33] = 0;
       return b;
     }},
};

// libopenmpt called directly, with the player's settings; end-of-song as given.
class Reference {
 public:
  Reference(const std::vector<uint8_t>& bytes, const char* atEnd) {
    const openmpt_module_initial_ctl ctls[] = {
        {"play.at_end", atEnd}, {"seek.sync_samples", "1"}, {"dither", "0"}, {nullptr, nullptr}};
    module_ = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), &openmpt_log_func_silent, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, ctls);
    // Sets the mixing rate, which times the rows that seeks go to, as the player does at load.
    int16_t none[2];
    if (module_) openmpt_module_read_interleaved_stereo(module_, 44100, 0, none);
  }
  ~Reference() {
    if (module_) openmpt_module_destroy(module_);
  }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  openmpt_module* get() const { return module_; }

  // Up to `frames` frames (fewer where the song stops), as bytes.
  std::vector<uint8_t> Render(int64_t frames) {
    std::vector<int16_t> pcm;
    std::vector<int16_t> block(2 * 1000);
    while (static_cast<int64_t>(pcm.size() / 2) < frames) {
      const auto want = static_cast<size_t>(std::min<int64_t>(1000, frames - static_cast<int64_t>(pcm.size() / 2)));
      const size_t got = openmpt_module_read_interleaved_stereo(module_, 44100, want, block.data());
      pcm.insert(pcm.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * got));
      if (got < want) break;
    }
    return AsBytes(pcm);
  }

 private:
  openmpt_module* module_ = nullptr;
};

// The whole song, once.
std::vector<uint8_t> SongOnce(const std::vector<uint8_t>& bytes) { return Reference(bytes, "stop").Render(INT32_MAX); }

// A module loaded from memory or from a file; frees a refused stream.
class Loaded {
 public:
  Loaded(std::vector<uint8_t> bytes, bool fromFile) : bytes_(std::move(bytes)) {
    if (fromFile) {
      const std::string path = dir_.File("module.bin");
      WriteFile(path, bytes_);
      stream_ = OpenFileStream(path);
    } else {
      stream_ = OpenMemoryStream(bytes_.data(), static_cast<int64_t>(bytes_.size()));
    }
    player_ = LoadOpenMpt(stream_, &why_);
  }
  ~Loaded() {
    if (!player_) FreeStream(stream_);
  }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  OpenMptPlayer* operator->() const { return player_.get(); }
  OpenMptPlayer& operator*() const { return *player_; }
  OpenMptPlayer* get() const { return player_.get(); }
  IMvStream* stream() const { return stream_; }
  const std::string& why() const { return why_; }

 private:
  std::vector<uint8_t> bytes_;
  TempDir dir_;
  IMvStream* stream_ = nullptr;
  MvRef<OpenMptPlayer> player_;
  std::string why_;
};

// Reads in odd request sizes until the source answers less than the whole frames asked for, or
// no whole frame is left of maxBytes. Module sources deliver whole frames only.
std::vector<uint8_t> Play(OpenMptPlayer& m, int64_t maxBytes = INT64_MAX) {
  static const int32_t kRequests[] = {1234, 4099, 7, 1020, 65537, 450, 2, 4096};
  std::vector<uint8_t> out, buf;
  for (size_t i = 0; static_cast<int64_t>(out.size()) + 4 <= maxBytes; ++i) {
    const auto want = static_cast<int32_t>(std::min<int64_t>(kRequests[i % std::size(kRequests)],
                                                             maxBytes - static_cast<int64_t>(out.size())));
    buf.assign(static_cast<size_t>(want) + 16, 0xA5);
    const int32_t got = m.FillBuffer(buf.data(), want);
    EXPECT_EQ(got % 4, 0);
    EXPECT_LE(got, want - want % 4);
    EXPECT_EQ(buf[static_cast<size_t>(got)], 0xA5) << "wrote past what it answered";
    if (got < 0 || got > want) break;
    out.insert(out.end(), buf.begin(), buf.begin() + got);
    if (got < want - want % 4) {
      EXPECT_EQ(m.GetStatus(), 0) << "a short answer must end the source";
      EXPECT_EQ(m.FillBuffer(buf.data(), 64), 0) << "an ended source delivers nothing";
      break;
    }
  }
  return out;
}

class OpenMptFixtureTest : public ::testing::TestWithParam<std::tuple<Fixture, bool>> {
 protected:
  std::vector<uint8_t> Bytes() const { return std::get<0>(GetParam()).make(); }
  bool FromFile() const { return std::get<1>(GetParam()); }
};

TEST_P(OpenMptFixtureTest, DumbRefusesItAndLeavesTheStreamWhole) {
  const std::vector<uint8_t> bytes = Bytes();
  IMvStream* stream = OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(LoadDumb(stream), nullptr);
  stream->Seek(0);
  std::vector<uint8_t> back(bytes.size());
  EXPECT_EQ(stream->Read(back.data(), static_cast<int32_t>(back.size())), static_cast<int32_t>(back.size()));
  EXPECT_EQ(back, bytes);
  FreeStream(stream);
}

TEST_P(OpenMptFixtureTest, LoadsWithTheSongsLengthAndOrders) {
  const std::vector<uint8_t> bytes = Bytes();
  Loaded m(bytes, FromFile());
  ASSERT_NE(m.get(), nullptr) << m.why();
  EXPECT_EQ(m.why(), "");
  Reference ref(bytes, "stop");
  const int64_t frames = std::llround(openmpt_module_get_duration_seconds(ref.get()) * 44100);
  EXPECT_GT(frames, 44100);
  EXPECT_EQ(m->GetChannels(), 2);
  EXPECT_EQ(m->GetSampleRate(), 44100);
  EXPECT_EQ(m->GetBits(), 16);
  EXPECT_EQ(m->IsSeekable(), 1);
  EXPECT_EQ(m->GetStatus(), 0);
  EXPECT_EQ(m->GetLength(kUnitFrames), frames);
  EXPECT_EQ(m->GetLength(kUnitBytes), 4 * frames);
  EXPECT_EQ(m->GetLength(kUnitMilliseconds), frames * 1000 / 44100);
  EXPECT_EQ(m->GetLength(kUnitOrder), kOrders);
  EXPECT_EQ(m->GetLength(kUnitRow), 64);  // of the pattern at the start
  EXPECT_EQ(m->GetPosition(kUnitOrder), 0);
  EXPECT_EQ(m->GetPosition(kUnitRow), 0);
}

// Odd request sizes, with and without whole frames, against one straight render of the song.
TEST_P(OpenMptFixtureTest, PlaysTheSongAsLibopenmptRendersIt) {
  const std::vector<uint8_t> bytes = Bytes();
  Loaded m(bytes, FromFile());
  ASSERT_NE(m.get(), nullptr);
  const std::vector<uint8_t> song = SongOnce(bytes);
  m->SetStatus(1);
  const std::vector<uint8_t> got = Play(*m);
  EXPECT_EQ(FirstDifference(got, song), -1);
  EXPECT_EQ(m->GetStatus(), 0);
  // libopenmpt's measured length and the rendered song agree to within a tick.
  EXPECT_NEAR(static_cast<double>(got.size() / 4), static_cast<double>(m->GetLength(kUnitFrames)), 2048.0);
  bool sound = false;
  for (size_t i = 0; i < got.size() && !sound; ++i) sound = got[i] != 0;
  EXPECT_TRUE(sound) << "the song is silent";
  // The end rewound the song: played again, it starts from the top.
  EXPECT_EQ(m->GetPosition(kUnitBytes), 0);
  EXPECT_EQ(m->GetPosition(kUnitOrder), 0);
  m->SetStatus(1);
  EXPECT_EQ(FirstDifference(Play(*m), song), -1);
}

// Loop mode repeats the song exactly as libopenmpt's endless repeat count does, and the
// position starts again from 0 where the song wraps.
TEST_P(OpenMptFixtureTest, LoopsWithoutASeam) {
  const std::vector<uint8_t> bytes = Bytes();
  Loaded m(bytes, FromFile());
  ASSERT_NE(m.get(), nullptr);
  const auto songBytes = static_cast<int64_t>(SongOnce(bytes).size());
  Reference endless(bytes, "stop");
  openmpt_module_set_repeat_count(endless.get(), -1);
  const int64_t want = songBytes * 5 / 2 / 4 * 4 + 12;
  m->SetStatus(1);
  m->SetLoopMode(1);
  const std::vector<uint8_t> got = Play(*m, want);
  ASSERT_EQ(static_cast<int64_t>(got.size()), want);
  EXPECT_EQ(FirstDifference(got, endless.Render(want / 4)), -1);
  EXPECT_EQ(m->GetStatus(), 1);
  EXPECT_EQ(m->GetPosition(kUnitBytes), want % songBytes);
  // Loop mode off: the pass in progress is the last.
  m->SetLoopMode(0);
  EXPECT_EQ(static_cast<int64_t>(Play(*m).size()), songBytes - want % songBytes);
  EXPECT_EQ(m->GetStatus(), 0);
}

TEST_P(OpenMptFixtureTest, SeeksByOrderAndRowAsLibopenmptDoes) {
  const std::vector<uint8_t> bytes = Bytes();
  struct Case {
    int32_t order, row;
  };
  for (const Case c : {Case{2, 0}, Case{1, 0}, Case{1, 17}, Case{0, 63}, Case{2, 40}}) {
    SCOPED_TRACE(std::to_string(c.order) + ":" + std::to_string(c.row));
    Loaded m(bytes, FromFile());
    ASSERT_NE(m.get(), nullptr);
    m->SetStatus(1);
    Play(*m, 4 * 5000);  // from somewhere in the song
    Reference ref(bytes, "stop");
    const int64_t orderAt = 4 * std::llround(openmpt_module_set_position_order_row(ref.get(), c.order, 0) * 44100);
    const int64_t at = 4 * std::llround(openmpt_module_set_position_order_row(ref.get(), c.order, c.row) * 44100);
    EXPECT_EQ(m->Seek(c.order, kUnitOrder), orderAt);
    if (c.row != 0) {
      EXPECT_EQ(m->Seek(c.row, kUnitRow), at);
    }
    EXPECT_EQ(m->GetPosition(kUnitBytes), at);
    EXPECT_EQ(m->GetPosition(kUnitOrder), c.order);
    EXPECT_EQ(m->GetPosition(kUnitRow), c.row);
    EXPECT_EQ(m->GetStatus(), 1);  // a seek leaves the status alone
    EXPECT_EQ(FirstDifference(Play(*m, 40000), ref.Render(10000)), -1);
    EXPECT_EQ(m->GetPosition(kUnitBytes), at + 40000);
  }
  // The order and row published follow playback as libopenmpt reports them, through the song.
  Loaded m(bytes, FromFile());
  ASSERT_NE(m.get(), nullptr);
  m->SetStatus(1);
  m->Seek(1, kUnitOrder);
  Reference ref(bytes, "stop");
  openmpt_module_set_position_order_row(ref.get(), 1, 0);
  std::set<std::pair<int64_t, int64_t>> seen;
  for (int i = 0; i < 60; ++i) {
    Play(*m, 4 * 1001);
    ref.Render(1001);
    EXPECT_EQ(m->GetPosition(kUnitOrder), openmpt_module_get_current_order(ref.get()));
    EXPECT_EQ(m->GetPosition(kUnitRow), openmpt_module_get_current_row(ref.get()));
    seen.insert({m->GetPosition(kUnitOrder), m->GetPosition(kUnitRow)});
  }
  EXPECT_GE(seen.size(), 10u);  // many rows, not one
  // Orders and rows outside the song change nothing.
  const int64_t before = m->GetPosition(kUnitBytes);
  const int64_t order = m->GetPosition(kUnitOrder), row = m->GetPosition(kUnitRow);
  for (const Case c : {Case{-1, 0}, Case{kOrders, 0}, Case{kOrders + 7, 0}, Case{1, -1}, Case{1, 64}}) {
    EXPECT_EQ(c.row == 0 ? m->Seek(c.order, kUnitOrder) : m->Seek(c.row, kUnitRow), before);
    EXPECT_EQ(m->GetPosition(kUnitOrder), order);
    EXPECT_EQ(m->GetPosition(kUnitRow), row);
  }
}

// A seek by time lands on the frame asked for: what follows is the song played from the start,
// once libopenmpt's ramp into the restored voices (a few frames) is over.
TEST_P(OpenMptFixtureTest, SeeksToTheFrameAskedFor) {
  const std::vector<uint8_t> bytes = Bytes();
  Loaded m(bytes, FromFile());
  ASSERT_NE(m.get(), nullptr);
  const std::vector<uint8_t> song = SongOnce(bytes);
  const int64_t songFrames = static_cast<int64_t>(song.size() / 4);
  constexpr int64_t kRampFrames = 64;
  m->SetStatus(1);
  for (const int64_t frame : {int64_t{30000}, int64_t{22737}, int64_t{1}, int64_t{0}, songFrames / 2 + 3, songFrames - 5000}) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(m->Seek(frame, kUnitFrames), 4 * frame);
    EXPECT_EQ(m->GetPosition(kUnitFrames), frame);
    const std::vector<uint8_t> got = Play(*m, 4 * 3000);
    EXPECT_EQ(FirstDifference(Slice(got, 4 * kRampFrames, 4 * 3000), Slice(song, 4 * (frame + kRampFrames), 4 * (3000 - kRampFrames))), -1);
  }
  EXPECT_EQ(m->Seek(1000, kUnitMilliseconds), 4 * 44100);
  EXPECT_EQ(m->Seek(4 * 22050 + 3, kUnitBytes), 4 * 22050);  // whole frames
  EXPECT_EQ(m->Seek(12345, 3), 4 * 22050);                    // not a unit: nothing changes
  EXPECT_EQ(m->GetPosition(kUnitFrames), 22050);
  // Clamped to the song.
  EXPECT_EQ(m->Seek(-5, kUnitFrames), 0);
  EXPECT_EQ(m->Seek(INT64_MIN, kUnitMilliseconds), 0);
  // At or beyond the end the source ends; playing again starts over.
  for (const auto& [target, unit] : {std::pair{INT64_MAX / 2, kUnitFrames}, std::pair{INT64_MAX, kUnitMilliseconds},
                                     std::pair{m->GetLength(kUnitFrames), kUnitFrames}}) {
    m->SetStatus(1);
    EXPECT_EQ(m->Seek(target, unit), m->GetLength(kUnitBytes));
    EXPECT_EQ(m->GetStatus(), 0);
    EXPECT_EQ(Play(*m).size(), 0u);
    m->SetStatus(1);
    EXPECT_EQ(FirstDifference(Play(*m), song), -1);
  }
  // Just before the end: what is left of the song.
  m->SetStatus(1);
  EXPECT_EQ(m->Seek(songFrames - 700, kUnitFrames), 4 * (songFrames - 700));
  const std::vector<uint8_t> rest = Play(*m);
  EXPECT_EQ(rest.size(), 4u * 700);
  EXPECT_EQ(FirstDifference(Slice(rest, 4 * kRampFrames, 4 * 700), Slice(song, 4 * (songFrames - 700 + kRampFrames), 4 * 700)),
            -1);
}

std::string FixtureName(const ::testing::TestParamInfo<std::tuple<Fixture, bool>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "File" : "Memory");
}

INSTANTIATE_TEST_SUITE_P(RefusedByDumb, OpenMptFixtureTest,
                         ::testing::Combine(::testing::ValuesIn(kRefusedByDumb), ::testing::Bool()), FixtureName);

// ---------------------------------------------------------------------------------------------

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

const Fixture kNotModules[] = {
    {"Empty", [] { return std::vector<uint8_t>(); }},
    {"Zeros", [] { return std::vector<uint8_t>(70000, 0); }},
    {"Noise", [] { return Noise(200000, 7); }},
    {"Text", [] {
       std::string t;
       while (t.size() < 20000) t += "Some plain text, as a README would hold: 0123456789 ABCDEF!\n";
       return std::vector<uint8_t>(t.begin(), t.end());
     }},
    {"Wav", [] { return MakeWav(WavLayout{}, Pcm16(TestPattern16(20000, 2))); }},
    {"XmCutInItsHeader", [] { return Slice(MakeXm(TimedSong()), 0, 60); }},
    {"Composer669WithoutOrders", [] {
       auto b = Make669(TimedSong());
       std::fill(b.begin() + 113, b.begin() + 113 + 128, 0xFF);
       return b;
     }},
};

class OpenMptRejectTest : public ::testing::TestWithParam<std::tuple<Fixture, bool>> {};

TEST_P(OpenMptRejectTest, IsRefusedWithAReasonOnTheDiagnosticLinesOnly) {
  const std::vector<uint8_t> bytes = std::get<0>(GetParam()).make();
  Mv_SetVerbose(1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto m = std::make_unique<Loaded>(bytes, std::get<1>(GetParam()));
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  Mv_SetVerbose(0);
  ASSERT_NE(m->stream(), nullptr);
  EXPECT_EQ(m->get(), nullptr);
  std::smatch logged;
  ASSERT_TRUE(std::regex_search(out, logged, std::regex("MvAudio: OpenMpt rejected: ([^\n]+)\n"))) << out;
  // Only content taken for a module gives the user a reason, and the same one.
  if (!m->why().empty()) {
    EXPECT_EQ(m->why(), "module: " + logged[1].str());
  }
  EXPECT_EQ(err, "");
  // The stream is open, rewound, and reads the whole input.
  if (!bytes.empty()) {
    EXPECT_EQ(m->stream()->Pos(), 0);
  }
  std::vector<uint8_t> back(bytes.size());
  if (!back.empty()) {
    EXPECT_EQ(m->stream()->Read(back.data(), static_cast<int32_t>(back.size())), static_cast<int32_t>(back.size()));
  }
  EXPECT_EQ(back, bytes);
}

INSTANTIATE_TEST_SUITE_P(NotModules, OpenMptRejectTest,
                         ::testing::Combine(::testing::ValuesIn(kNotModules), ::testing::Bool()), FixtureName);

TEST(OpenMptPlayer, RefusesNoStream) { EXPECT_FALSE(LoadOpenMpt(nullptr)); }

TEST(OpenMptPlayer, ExtensionsAreLibopenmptsInLowerCase) {
  std::string list = ",";  // appended piecewise: "," + a temporary trips GCC 12's -Wrestrict
  list += OpenMptExtensions();
  list += ',';
  for (const char* ext : {",mod,", ",xm,", ",it,", ",s3m,", ",669,", ",mtm,", ",med,", ",okt,", ",ult,"})
    EXPECT_NE(list.find(ext), std::string::npos) << ext;
  EXPECT_EQ(list.find(';'), std::string::npos);
  EXPECT_EQ(list.find(",,"), std::string::npos);
}

}  // namespace
