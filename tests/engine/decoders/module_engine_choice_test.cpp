// Which engine plays a module: DUMB, unless its song length differs from libopenmpt's by more
// than 1 s and 1 %. The songs are our module writer's, with pattern loops, breaks and jumps
// that DUMB follows differently from libopenmpt in some formats and alike in others.
#include "engine/decoders/module_engine_choice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/decoders/mv_stream.h"
#include "support/module_writer.h"

namespace {

TEST(ModuleEngineChoice, LengthsDisagreeBeyondOneSecondAndOnePercent) {
  const struct {
    double dumb, openMpt;
    bool disagree;
  } cases[] = {
      {11.16, 59.76, true},     // DUMB ends the song far too early
      {395.64, 60.84, true},    // DUMB repeats loops libopenmpt ends
      {100.0, 101.5, true},     // 1.5 s and 1.48 %
      {100.0, 100.9, false},    // under a second
      {23.88, 24.84, false},    // 4 %, but under a second
      {393.24, 395.64, false},  // 2.4 s, but 0.6 %
      {0.0, 0.5, false},
      {0.0, 85.0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SongLengthsDisagree(c.dumb, c.openMpt), c.disagree) << c.dumb << " s against " << c.openMpt << " s";
  }
}

// Three orders of 64 rows at speed 6, 125 BPM (7.68 s each), with the effects each case adds.
using Shape = std::function<void(ModuleSong&)>;

void Loop(ModuleSong& s, int pattern, int row, int channel, int param) {
  s.events.push_back({pattern, row, channel, -1, 0, ModuleEffect::kPatternLoop, param});
}

// A loop whose start was set in the pattern before: DUMB's song ends after 11 s, libopenmpt's
// after 60 s (MOD).
const Shape kLoopStartInThePatternBefore = [](ModuleSong& s) {
  Loop(s, 0, 60, 1, 0);
  Loop(s, 1, 20, 1, 2);
};
// A loop end and a position jump on one row: DUMB jumps at once, libopenmpt loops first.
const Shape kLoopAndJumpOnOneRow = [](ModuleSong& s) {
  Loop(s, 1, 0, 1, 0);
  Loop(s, 1, 16, 1, 3);
  s.events.push_back({1, 16, 2, -1, 0, ModuleEffect::kJump, 2});
};
// Two nested loops of 15 repeats in two channels: in S3M DUMB plays 396 s, libopenmpt 61 s;
// in MOD both play about 394 s (2.4 s apart, under 1 %).
const Shape kNestedLoops = [](ModuleSong& s) {
  Loop(s, 0, 0, 1, 0);
  Loop(s, 0, 30, 1, 15);
  Loop(s, 0, 10, 2, 0);
  Loop(s, 0, 20, 2, 15);
};
// A loop of three repeats: DUMB's MOD song is 0.96 s shorter (4 %, under a second).
const Shape kOneLoop = [](ModuleSong& s) {
  Loop(s, 0, 4, 1, 0);
  Loop(s, 0, 8, 1, 3);
};
// A break and a jump on one row, which both engines follow alike.
const Shape kBreakAndJump = [](ModuleSong& s) {
  s.events.push_back({1, 10, 1, -1, 0, ModuleEffect::kJump, 0});
  s.events.push_back({1, 10, 2, -1, 0, ModuleEffect::kBreak, 32});
};

std::vector<uint8_t> S3m(const ModuleSong& s) { return MakeS3m(s); }

struct Case {
  const char* name;
  std::vector<uint8_t> (*make)(const ModuleSong&);
  Shape shape;
  bool openMptPlays;
};

class ChosenEngine : public testing::TestWithParam<Case> {};

// The engine that plays is the one the rule names, and the source's length is that engine's.
TEST_P(ChosenEngine, PlaysTheSongTheEnginesAgreeOn) {
  ModuleSong song = SimpleSong(3, 64, 6, 125);
  if (GetParam().shape) GetParam().shape(song);
  const std::vector<uint8_t> bytes = GetParam().make(song);

  IMvStream* probe = OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()));
  OpenMptModulePtr reference = ReadOpenMptModule(probe);
  FreeStream(probe);
  ASSERT_TRUE(reference);
  const double openMptSeconds = OpenMptSongSeconds(reference.get());

  IMvStream* stream = OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::string why;
  const ModuleEngineChoice choice = LoadModuleWithChosenEngine(stream, &why);
  ASSERT_TRUE(choice.dumb || choice.openmpt) << why;
  EXPECT_FALSE(choice.dumb && choice.openmpt);
  EXPECT_EQ(static_cast<bool>(choice.openmpt), GetParam().openMptPlays);
  IMvMusic& source = choice.openmpt ? static_cast<IMvMusic&>(*choice.openmpt) : *choice.dumb;
  const double seconds = static_cast<double>(source.GetLength(kUnitFrames)) / 44100.0;
  if (GetParam().openMptPlays) {
    EXPECT_NEAR(seconds, openMptSeconds, 1.0 / 44100);
  } else {
    EXPECT_FALSE(SongLengthsDisagree(seconds, openMptSeconds)) << seconds << " s against " << openMptSeconds;
  }
  // The chosen source plays from the start.
  source.SetStatus(1);
  std::vector<uint8_t> buf(4096);
  EXPECT_EQ(source.FillBuffer(buf.data(), static_cast<int32_t>(buf.size())), 4096);
}

const Case kCases[] = {
    {"plain_mod", &MakeMod, nullptr, false},
    {"plain_s3m", &S3m, nullptr, false},
    {"loop_start_in_the_pattern_before_mod", &MakeMod, kLoopStartInThePatternBefore, true},
    {"loop_start_in_the_pattern_before_it", &MakeIt, kLoopStartInThePatternBefore, true},
    {"loop_and_jump_on_one_row_xm", &MakeXm, kLoopAndJumpOnOneRow, true},
    {"nested_loops_s3m", &S3m, kNestedLoops, true},
    {"nested_loops_mod", &MakeMod, kNestedLoops, false},
    {"one_loop_mod", &MakeMod, kOneLoop, false},
    {"one_loop_it", &MakeIt, kOneLoop, false},
    // The jump back leaves the third order unreached: a second song, which only libopenmpt plays.
    {"break_and_jump_xm", &MakeXm, kBreakAndJump, true},
};

INSTANTIATE_TEST_SUITE_P(Modules, ChosenEngine, testing::ValuesIn(kCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Content DUMB does not read is left, rewound, for the loaders after it.
TEST(ModuleEngineChoice, LeavesWhatDumbDoesNotReadToTheNextLoader) {
  const std::vector<uint8_t> bytes = Make669(SimpleSong(1));
  IMvStream* stream = OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream->Seek(100);
  const ModuleEngineChoice choice = LoadModuleWithChosenEngine(stream);
  EXPECT_FALSE(choice.dumb || choice.openmpt);
  EXPECT_EQ(stream->Pos(), 0);
  FreeStream(stream);
}

}  // namespace

// A module of two songs (orders after the end marker "---" form the second): libopenmpt plays
// both, one after the other, and its length is their sum; DUMB would play only the first.
TEST(ModuleEngineChoice, AModuleOfSeveralSongsPlaysThemAllInOrder) {
  ModuleSong song = SimpleSong(3);        // three patterns of 7.68 s
  song.orders = {0, 0xFF, 1, 2};          // song 1: pattern 0; song 2: patterns 1 and 2
  const std::pair<const char*, std::vector<uint8_t>> files[] = {{"s3m", MakeS3m(song)}, {"it", MakeIt(song)}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    IMvStream* stream = OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()));
    std::string why;
    const ModuleEngineChoice choice = LoadModuleWithChosenEngine(stream, &why);
    ASSERT_FALSE(choice.dumb);
    ASSERT_TRUE(choice.openmpt) << why;
    IMvMusic& music = *choice.openmpt;
    EXPECT_NEAR(music.GetLength(kUnitMilliseconds), 3 * 7680, 50);
    const StoredFormat stored = music.Stored();
    ASSERT_EQ(stored.subsongs.size(), 2u);
    EXPECT_NEAR(stored.subsongs[0].milliseconds, 7680, 50);
    EXPECT_NEAR(stored.subsongs[1].milliseconds, 2 * 7680, 50);
    // Played through: every frame of both songs, then the end.
    music.SetStatus(1);
    std::vector<uint8_t> block(64 * 1024);
    int64_t bytesPlayed = 0;
    for (int32_t got; (got = music.FillBuffer(block.data(), static_cast<int32_t>(block.size()))) > 0;) bytesPlayed += got;
    EXPECT_NEAR(static_cast<double>(bytesPlayed) / 4 / 44100, 3 * 7.68, 0.05);
    // A seek into the second song lands there.
    music.SetStatus(1);
    EXPECT_NEAR(music.Seek(12000, kUnitMilliseconds) / 4.0 / 44.1, 12000, 5);
  }
}
