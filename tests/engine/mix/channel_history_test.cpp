// Moving a channel back by frames it mixed (the output dropped them unheard): from there it
// mixes exactly what it mixed before, with whatever was changed meanwhile taking effect at that
// very frame, for every kind of source and rate, across fills, loops and the end of the source.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/mix/channel_history.h"
#include "engine/mix/mv_channel.h"
#include "engine/mix/mv_sound.h"
#include "support/mix_harness.h"
#include "support/test_source.h"
#include "support/wav_writer.h"

namespace {

enum class Source { kDecoder, kShortFills, kSound };

struct Case {
  const char* name;
  Source source;
  int32_t channels, bits;
  int64_t frames;  // of the source
  bool loop;
  float rate;
  int32_t block;      // frames per Mix call
  int64_t mixed;      // frames mixed before moving back
  int64_t back;       // frames moved back
  bool pauseBetween;  // paused (and some silence mixed) after moving back, then resumed
  float newRate;      // 0: rate unchanged; else set right after moving back
};

class MoveBack : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { ChannelHistory::SetEnabled(true); }
  void TearDown() override {
    ChannelHistory::SetEnabled(false);
    sources_.clear();
  }

  std::unique_ptr<IMvChannel> Channel(const Case& c) {
    const int64_t bytes = c.frames * c.channels * (c.bits / 8);
    std::vector<uint8_t> pcm;
    const std::vector<int16_t> pattern = TestPattern16(bytes / 2 + 1, 1, 7);
    if (c.bits == 32) {
      std::vector<float> floats(pattern.begin(), pattern.end());
      for (float& v : floats) v /= 32768.0f;
      pcm = PcmF32(floats);
    } else {
      pcm = Pcm16(pattern);
    }
    pcm.resize(static_cast<size_t>(bytes));
    MvRef<IMvMusic> source;
    if (c.source == Source::kSound) {
      pcm_.push_back(pcm);  // the sound plays it where it is
      source = Mv_CreateSound(c.channels, c.bits, 44100, bytes, pcm_.back().data(), c.loop ? 1 : 0);
    } else {
      TestSource* s = TestSource::Create(pcm, c.channels, c.bits, 44100);
      if (c.source == Source::kShortFills) s->maxFill.store(100 * c.channels * (c.bits / 8) + c.channels);
      source = MvRef<IMvMusic>(s);
    }
    sources_.push_back(source);
    auto channel = std::make_unique<IMvChannel>();
    Cue(source.get(), channel.get());
    channel->SetLoopMode(c.loop ? 1 : 0);
    channel->SetRate(c.rate);
    channel->SetPaused(0);
    return channel;
  }

  std::vector<MvRef<IMvMusic>> sources_;
  std::vector<std::vector<uint8_t>> pcm_;
};

TEST_P(MoveBack, MixesAgainExactlyFromTheFrameItWentBackTo) {
  const Case& c = GetParam();
  const int64_t target = c.mixed - c.back;
  constexpr int64_t kAfter = 20000;

  // The reference plays straight through to the target, then gets the change there.
  std::unique_ptr<IMvChannel> reference = Channel(c);
  std::vector<float> expected = MixChannel(*reference, target, c.block);
  if (c.newRate != 0.0f) reference->SetRate(c.newRate);
  const std::vector<float> after = MixChannel(*reference, kAfter, c.block);
  expected.insert(expected.end(), after.begin(), after.end());

  std::unique_ptr<IMvChannel> channel = Channel(c);
  std::vector<float> heard = MixChannel(*channel, c.mixed, c.block);
  heard.resize(static_cast<size_t>(2 * target));  // the rest was dropped unheard
  channel->MoveBack(c.back);
  if (c.newRate != 0.0f) channel->SetRate(c.newRate);
  if (c.pauseBetween) {
    channel->SetPaused(1);
    for (float v : MixChannel(*channel, 5000, c.block)) ASSERT_EQ(v, 0.0f) << "paused";
    channel->SetPaused(0);
  }
  const std::vector<float> rest = MixChannel(*channel, kAfter, c.block);
  heard.insert(heard.end(), rest.begin(), rest.end());

  ASSERT_EQ(heard.size(), expected.size());
  for (size_t i = 0; i < heard.size(); ++i)
    ASSERT_EQ(heard[i], expected[i]) << "frame " << i / 2 << " (moved back to " << target << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Sources, MoveBack,
    testing::Values(
        Case{"mid_period", Source::kDecoder, 2, 16, 100000, false, 1.0f, 1024, 20480, 7000, false, 0.0f},
        Case{"period_edge", Source::kDecoder, 2, 16, 100000, false, 1.0f, 1024, 20480, 8192, false, 0.0f},
        Case{"odd_blocks_resampled", Source::kDecoder, 2, 16, 100000, false, 0.9f, 450, 20250, 9001, false, 0.0f},
        Case{"short_fills_fast", Source::kShortFills, 2, 16, 100000, false, 1.1f, 1024, 20480, 10000, false, 0.0f},
        Case{"mono_8bit", Source::kDecoder, 1, 8, 100000, false, 1.1f, 1024, 20480, 5555, false, 0.0f},
        Case{"float_stereo", Source::kDecoder, 2, 32, 100000, false, 0.9f, 1024, 20480, 6000, false, 0.0f},
        Case{"across_a_loop_seam", Source::kDecoder, 2, 16, 15000, true, 1.0f, 1024, 20480, 9000, false, 0.0f},
        Case{"back_into_the_end", Source::kDecoder, 2, 16, 16000, false, 1.0f, 1024, 18432, 4000, false, 0.0f},
        Case{"sound_backwards", Source::kSound, 2, 16, 30000, true, -1.0f, 1024, 20480, 7000, false, 0.0f},
        Case{"paused_then_resumed", Source::kDecoder, 2, 16, 100000, false, 1.0f, 1024, 20480, 7000, true, 0.0f},
        Case{"rate_changed_there", Source::kDecoder, 2, 16, 100000, false, 1.0f, 1024, 20480, 7000, false, 1.1f},
        Case{"sound_rate_changed", Source::kSound, 2, 16, 100000, false, 1.0f, 1024, 20480, 3000, true, 0.9f}),
    [](const testing::TestParamInfo<Case>& caseInfo) { return std::string(caseInfo.param.name); });

// Beyond what the channel was asked to mix, or with nothing kept, it stays where it is.
TEST(MoveBackLimits, WithoutAHistoryOrBeforeTheChannelBeganItPlaysOn) {
  struct Limit {
    const char* name;
    bool history;
    int64_t back;
  };
  for (const Limit& l : {Limit{"no history", false, 3000}, Limit{"before the first period", true, 50000}}) {
    SCOPED_TRACE(l.name);
    ChannelHistory::SetEnabled(l.history);
    std::vector<uint8_t> pcm = Pcm16(TestPattern16(200000, 2, 3));
    MvRef<IMvMusic> a(TestSource::Create(pcm, 2, 16, 44100));
    MvRef<IMvMusic> b(TestSource::Create(pcm, 2, 16, 44100));
    IMvChannel straight, moved;
    for (auto [channel, source] : {std::pair{&straight, a.get()}, std::pair{&moved, b.get()}}) {
      Cue(source, channel);
      channel->SetPaused(0);
    }
    const std::vector<float> expected = MixChannel(straight, 30000, 1024);
    std::vector<float> heard = MixChannel(moved, 10240, 1024);
    moved.MoveBack(l.back);
    const std::vector<float> rest = MixChannel(moved, 30000 - 10240, 1024);
    heard.insert(heard.end(), rest.begin(), rest.end());
    if (l.history) {
      // Back to its very start: it plays from the beginning again.
      const std::vector<float> again(expected.begin(), expected.begin() + static_cast<ptrdiff_t>(rest.size()));
      EXPECT_EQ(rest, again);
    } else {
      EXPECT_EQ(heard, expected);
    }
    ChannelHistory::SetEnabled(false);
  }
}

}  // namespace
