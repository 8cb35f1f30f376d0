// What the audio thread must never do, checked with a mix pass on a thread of its own: wait for
// a source operation running on another thread, or destroy a channel or its source.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/mix/channel_registry.h"
#include "engine/mix/mv_channel.h"
#include "engine/output/mix_pass.h"
#include "support/mix_harness.h"

namespace {

using namespace std::chrono_literals;

// A one-shot signal with a bounded wait, so that a fault shows as a failure, not a hang.
class Signal {
 public:
  void Set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  bool WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// A 16-bit stereo source of a constant sample value whose Seek blocks until released, as a
// decoder reading a slow file would; it records the thread that destroys it.
class SlowSource final : public IMvMusic {
 public:
  static SlowSource* Create(int16_t value) {
    auto* s = new SlowSource;
    s->value_ = value;
    s->channels.store(2);
    s->bits.store(16);
    s->sampleRate.store(44100);
    s->length.store(int64_t{4} * 44100 * 60);
    s->seekable.store(1);
    s->status.store(1);
    return s;
  }
  int32_t FillBuffer(uint8_t* buffer, int32_t n) override {
    const int32_t frames = n / 4;
    for (int32_t i = 0; i < 2 * frames; ++i) std::memcpy(buffer + 2 * i, &value_, 2);
    position.fetch_add(4 * frames);
    return 4 * frames;
  }
  int64_t Seek(int64_t target, int32_t unit) override {
    seekEntered.Set();
    if (blockSeek) seekRelease.WaitFor(60s);
    position.store(unit == kUnitFrames ? 4 * target : target);
    return position.load();
  }

  bool blockSeek = false;
  Signal seekEntered;
  Signal seekRelease;
  static inline std::atomic<std::thread::id> destroyedOn{};

 private:
  SlowSource() = default;
  ~SlowSource() override { destroyedOn.store(std::this_thread::get_id()); }
  int16_t value_ = 0;
};

// A registered channel that records the thread that destroys it.
class RecordingChannel final : public IMvChannel {
 public:
  ~RecordingChannel() override { destroyedOn.store(std::this_thread::get_id()); }
  static inline std::atomic<std::thread::id> destroyedOn{};
};

// Runs mix passes of 512 frames on a thread of its own until stopped; the output of each pass is
// kept in `last` for the main thread's checks.
class AudioThread {
 public:
  AudioThread() : thread_([this] { Run(); }) {}
  ~AudioThread() { Stop(); }
  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  std::thread::id id() const { return thread_.get_id(); }
  int64_t passes() const { return passes_.load(); }
  // Waits until `count` more passes have completed; false when they did not within the limit.
  bool WaitPasses(int64_t count, std::chrono::seconds limit = 20s) {
    const int64_t target = passes_.load() + count;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (passes_.load() < target) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // The first left sample of the last completed pass.
  float LastLeft() const { return lastLeft_.load(); }

 private:
  void Run() {
    std::vector<float> out(2 * 512);
    while (!stop_.load()) {
      MixAllChannels(out.data(), 512);
      lastLeft_.store(out[0]);
      passes_.fetch_add(1);
      std::this_thread::sleep_for(200us);
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> passes_{0};
  std::atomic<float> lastLeft_{0.0f};
  std::thread thread_;
};

class AudioThreadRules : public testing::Test {
 protected:
  void SetUp() override { ReleaseAllChannels(); }
  void TearDown() override { ReleaseAllChannels(); }
};

}  // namespace

// A seek that blocks in the source (a slow file) keeps only its own channel out of the mix: the
// passes go on meanwhile, with every other channel, and the channel plays again from the new
// position once the seek returns.
TEST_F(AudioThreadRules, ASeekBlockedInItsSourceNeverHoldsUpTheMixPass) {
  const MvRef<SlowSource> slow(SlowSource::Create(8000));
  const MvRef<SlowSource> other(SlowSource::Create(4000));
  IMvChannel* seeking = Cue(slow.get(), nullptr);
  IMvChannel* playing = Cue(other.get(), nullptr);
  seeking->SetPaused(0);
  playing->SetPaused(0);
  const float both = Expected16(8000) + Expected16(4000);

  AudioThread audio;
  ASSERT_TRUE(audio.WaitPasses(4));
  EXPECT_FLOAT_EQ(audio.LastLeft(), both);

  slow->blockSeek = true;
  std::thread application([&] { seeking->Seek(1000, kUnitFrames); });
  ASSERT_TRUE(slow->seekEntered.WaitFor(20s));
  // While the seek is blocked: passes complete, without the seeking channel.
  const bool passesWentOn = audio.WaitPasses(20);
  const float during = audio.LastLeft();
  slow->seekRelease.Set();
  application.join();
  ASSERT_TRUE(passesWentOn) << "the mix pass waited for a seek running on another thread";
  EXPECT_FLOAT_EQ(during, Expected16(4000));

  ASSERT_TRUE(audio.WaitPasses(4));
  EXPECT_FLOAT_EQ(audio.LastLeft(), both);
  EXPECT_GE(seeking->GetPosition(kUnitFrames), 1000);
  audio.Stop();
}

// The mix pass reaps a released channel that has stopped, but the channel and its source (the
// last reference on it is the channel's) are destroyed on another thread, without any further
// call from the application.
TEST_F(AudioThreadRules, ReapedChannelsAndTheirSourcesAreDestroyedOffTheAudioThread) {
  SlowSource::destroyedOn.store({});
  RecordingChannel::destroyedOn.store({});
  auto* channel = new RecordingChannel;
  RegisterChannel(channel);
  {
    const MvRef<SlowSource> source(SlowSource::Create(1000));
    Cue(source.get(), channel);
  }  // the channel holds the only reference now
  channel->SetPaused(0);

  AudioThread audio;
  ASSERT_TRUE(audio.WaitPasses(2));
  channel->Stop();
  Mv_ReleaseChannel(channel);
  ASSERT_TRUE(audio.WaitPasses(2));
  EXPECT_EQ(CountChannels(), 0);  // reaped
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (SlowSource::destroyedOn.load() == std::thread::id{} && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(1ms);
  }
  const std::thread::id audioId = audio.id();
  audio.Stop();
  ASSERT_NE(SlowSource::destroyedOn.load(), std::thread::id{}) << "the source was never destroyed";
  EXPECT_NE(SlowSource::destroyedOn.load(), audioId);
  EXPECT_NE(SlowSource::destroyedOn.load(), std::this_thread::get_id());
  EXPECT_NE(RecordingChannel::destroyedOn.load(), std::thread::id{});
  EXPECT_NE(RecordingChannel::destroyedOn.load(), audioId);
}
