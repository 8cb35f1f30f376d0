#include "engine/mix/mv_sound.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "engine/core/debug_log.h"

namespace {

// A sound over bytes 0, 1, 2, ... (mod 256) that tests hold a reference on.
struct SoundFixture {
  std::vector<uint8_t> data;
  MvRef<IMvSound> sound;
  explicit SoundFixture(int64_t bytes, int32_t flags = 0, int32_t channels = 2, int32_t bits = 16) : data(bytes) {
    std::iota(data.begin(), data.end(), uint8_t{0});
    sound = Mv_CreateSound(channels, bits, 44100, bytes, data.data(), flags);
    sound->rateStep.store(1.0);
    sound->SetStatus(1);
  }
  std::vector<uint8_t> Fill(int32_t n) {
    std::vector<uint8_t> out(static_cast<size_t>(n), 0xEE);
    out.resize(static_cast<size_t>(sound->FillBuffer(out.data(), n)));
    return out;
  }
  std::vector<uint8_t> Bytes(int64_t from, int64_t to) const { return {data.begin() + from, data.begin() + to}; }
};

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(Sound, CreationAndReferenceCount) {
  std::vector<uint8_t> data(16);
  Mv_SetVerbose(1);
  testing::internal::CaptureStdout();
  MvRef<IMvSound> sound = Mv_CreateSound(2, 16, 22050, 16, data.data(), 1);
  EXPECT_EQ(sound->GetRefCount(), 1);  // the creator's handle
  EXPECT_EQ(sound->GetStatus(), 0);
  EXPECT_EQ(sound->GetLoopMode(), 1);
  EXPECT_EQ(sound->IsSeekable(), 0);
  EXPECT_EQ(sound->GetLength(kUnitFrames), 4);
  sound.reset();  // the last reference frees it
  const std::string out = testing::internal::GetCapturedStdout();
  Mv_SetVerbose(0);
  EXPECT_EQ(out, "MvAudio: Mv_CreateSound 16\nMvAudio: ~IMvSound\n");
  Mv_FreeSound(nullptr);
}

TEST(Sound, ForwardFillsWithoutAndWithLooping) {
  SoundFixture once(1000);
  EXPECT_EQ(once.Fill(1024), once.Bytes(0, 1000));
  EXPECT_EQ(once.sound->position.load(), 0);
  EXPECT_EQ(once.sound->status.load(), 0);

  SoundFixture looped(1000, 1);
  looped.sound->loopLength.store(1000);
  EXPECT_EQ(looped.Fill(1024), Join(looped.Bytes(0, 1000), looped.Bytes(0, 24)));
  EXPECT_EQ(looped.sound->position.load(), 24);
  EXPECT_EQ(looped.sound->status.load(), 1);

  // A loop region inside the sound: play to its end, then from its start.
  SoundFixture region(1000, 1);
  region.sound->loopStart.store(200);
  region.sound->loopLength.store(100);
  region.sound->position.store(250);
  EXPECT_EQ(region.Fill(180), Join(Join(region.Bytes(250, 300), region.Bytes(200, 300)), region.Bytes(200, 230)));
  EXPECT_EQ(region.sound->position.load(), 230);

  // A region reaching past the data wraps to 0 at the end of the data.
  SoundFixture past(1000, 1);
  past.sound->loopStart.store(900);
  past.sound->loopLength.store(400);
  past.sound->position.store(950);
  EXPECT_EQ(past.Fill(100), Join(past.Bytes(950, 1000), past.Bytes(0, 50)));

  // A zero rate step copies the same block every time.
  SoundFixture still(1000);
  still.sound->rateStep.store(0.0);
  still.sound->position.store(100);
  EXPECT_EQ(still.Fill(64), still.Bytes(100, 164));
  EXPECT_EQ(still.Fill(64), still.Bytes(100, 164));
}

TEST(Sound, BackwardFillsDeliverThePrecedingBlockAndStayInside) {
  SoundFixture s(10000);
  s.sound->rateStep.store(-1.0);
  s.sound->position.store(4096);
  for (int64_t start : {3072, 2048, 1024, 0}) {
    EXPECT_EQ(s.Fill(1024), s.Bytes(start, start + 1024));
    EXPECT_EQ(s.sound->position.load(), start);
  }
  // Below 0 without looping: nothing left, the sound ends.
  EXPECT_TRUE(s.Fill(1024).empty());
  EXPECT_EQ(s.sound->status.load(), 0);

  SoundFixture part(10000);
  part.sound->rateStep.store(-1.0);
  part.sound->position.store(500);
  EXPECT_EQ(part.Fill(1024), part.Bytes(0, 500));  // what lies between 0 and the old position
  EXPECT_EQ(part.sound->status.load(), 0);
  EXPECT_EQ(part.sound->position.load(), 0);

  // Looping: the rest comes from below the end of the loop region, placed before it in the
  // block because the block is played from its end.
  SoundFixture loop(10000, 1);
  loop.sound->rateStep.store(-1.0);
  loop.sound->loopStart.store(2000);
  loop.sound->loopLength.store(6000);
  loop.sound->position.store(500);
  EXPECT_EQ(loop.Fill(1024), Join(loop.Bytes(8000 - 524, 8000), loop.Bytes(0, 500)));
  EXPECT_EQ(loop.sound->position.load(), 8000 - 524);
  EXPECT_EQ(loop.sound->status.load(), 1);

  // A tiny looping sound wraps several times within one request.
  SoundFixture tiny(8, 1);
  tiny.sound->rateStep.store(-1.0);
  tiny.sound->loopLength.store(8);
  tiny.sound->position.store(3);
  EXPECT_EQ(tiny.Fill(20), Join(Join(Join(tiny.Bytes(7, 8), tiny.Bytes(0, 8)), tiny.Bytes(0, 8)), tiny.Bytes(0, 3)));
  EXPECT_EQ(tiny.sound->position.load(), 7);
}

TEST(Sound, DegenerateLoopRegionsPlayTheWholeSound) {
  struct Case {
    const char* name;
    int64_t start, count, position;
    std::vector<int64_t> expectedFrom;  // the filled bytes as consecutive runs [from, from + len)
  };
  // Each case fills 300 bytes of a 1000-byte looping sound.
  SoundFixture s(1000, 1);
  struct Run {
    int64_t from, to;
  };
  const struct {
    const char* name;
    int64_t start, count, position;
    std::vector<Run> runs;
  } cases[] = {
      {"zero length", 100, 0, 900, {{900, 1000}, {0, 200}}},
      {"negative length", 100, -50, 900, {{900, 1000}, {0, 200}}},
      {"position past the region", 100, 100, 600, {{600, 900}}},
      {"position past the region near the end", 100, 100, 800, {{800, 1000}, {0, 100}}},
      {"start beyond the data", 5000, 100, 950, {{950, 1000}, {0, 250}}},
      {"negative start", -100, 300, 950, {{950, 1000}, {0, 250}}},
      {"position past the data", 100, 100, 4000, {{100, 200}, {100, 200}, {100, 200}}},
      {"position exactly at the end", 0, 1000, 1000, {{0, 300}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.sound->loopStart.store(c.start);
    s.sound->loopLength.store(c.count);
    s.sound->position.store(c.position);
    std::vector<uint8_t> expected;
    for (const Run& r : c.runs) expected = Join(expected, s.Bytes(r.from, r.to));
    EXPECT_EQ(s.Fill(300), expected);
  }
}

TEST(Sound, RandomRegionsPositionsAndStepsStayInBounds) {
  // ASan checks every copy; here: the answer never exceeds the request and the bytes come from the data.
  std::mt19937 rng(5);
  SoundFixture s(777);
  for (int i = 0; i < 20000; ++i) {
    s.sound->loopMode.store(static_cast<int32_t>(rng() % 3));
    s.sound->loopStart.store(static_cast<int64_t>(rng() % 1000) - 100);
    s.sound->loopLength.store(static_cast<int64_t>(rng() % 1000) - 100);
    const int64_t before = static_cast<int64_t>(rng() % 1200) - 100;
    s.sound->position.store(before);
    s.sound->rateStep.store(static_cast<double>(rng() % 3) - 1.0);
    const auto n = static_cast<int32_t>(rng() % 2000);
    const std::vector<uint8_t> got = s.Fill(n);
    ASSERT_LE(got.size(), static_cast<size_t>(n));
    const int64_t pos = s.sound->position.load();
    ASSERT_TRUE((pos >= 0 && pos <= 777) || pos == before) << pos;  // past the end, not looping: left alone
    if (s.sound->loopMode.load() != 0 && n > 0) {
      ASSERT_EQ(got.size(), static_cast<size_t>(n));
    }
  }
}

TEST(Sound, SeekTakesFrames) {
  SoundFixture s(10000);
  EXPECT_EQ(s.sound->Seek(100, kUnitMilliseconds), 400);  // the unit is ignored: frame 100
  EXPECT_EQ(s.sound->position.load(), 400);
  EXPECT_EQ(s.sound->Seek(2500, kUnitFrames), 10000);
  EXPECT_EQ(s.sound->Seek(2501, kUnitFrames), 10004);  // past the end, not looping: stays there
  EXPECT_EQ(s.sound->position.load(), 10004);
  EXPECT_EQ(s.sound->status.load(), 0);
  EXPECT_TRUE(s.Fill(100).empty());
  EXPECT_EQ(s.sound->Seek(-5, kUnitFrames), 0);

  SoundFixture looped(10000, 1);
  looped.sound->loopStart.store(800);
  EXPECT_EQ(looped.sound->Seek(1 << 30, kUnitFrames), 800);
  EXPECT_EQ(looped.sound->position.load(), 800);
  EXPECT_EQ(looped.sound->Seek(INT64_MAX, kUnitFrames), 800);
}

TEST(Sound, EmptyOrNullDataDeliversNothing) {
  const MvRef<IMvSound> empty = Mv_CreateSound(2, 16, 44100, 1000, nullptr, 1);
  EXPECT_EQ(empty->GetLength(kUnitBytes), 0);
  uint8_t buf[64];
  EXPECT_EQ(empty->FillBuffer(buf, 64), 0);
}

// The data of a sound made with an owner lives exactly as long as the sound: a channel may play
// it after every other holder of the data has let go.
TEST(Sound, AnOwnerKeepsTheDataUntilTheSoundIsGone) {
  auto data = std::make_shared<std::vector<uint8_t>>(64);
  std::iota(data->begin(), data->end(), uint8_t{1});
  const std::weak_ptr<std::vector<uint8_t>> watch = data;
  MvRef<IMvSound> sound = Mv_CreateSound(2, 16, 44100, 64, data->data(), 0, data);
  data.reset();
  EXPECT_FALSE(watch.expired());
  sound->SetStatus(1);
  std::vector<uint8_t> out(64);
  ASSERT_EQ(sound->FillBuffer(out.data(), 64), 64);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[63], 64);
  sound.reset();
  EXPECT_TRUE(watch.expired());
}
