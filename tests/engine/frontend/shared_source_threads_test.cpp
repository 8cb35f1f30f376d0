// The application works on a music while a channel plays it on the audio thread: seeks and
// fills through the music, module positions, a stream to memory of the same music, and seeks
// through the channel. Two threads must never run one decoder (the ThreadSanitizer build reports
// any such race), and nothing may crash or hang.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/frontend/channel_functions.h"
#include "engine/frontend/engine_init.h"
#include "engine/frontend/mv_loader.h"
#include "engine/frontend/t_mv_render_driver.h"
#include "platform/memory_bank.h"
#include "support/codecs/format_files.h"
#include "support/mix_harness.h"

namespace {

using namespace std::chrono_literals;

class SharedSource : public testing::TestWithParam<FormatFile> {
 protected:
  void SetUp() override {
    MvDecodingInit();
    ReleaseAllChannels();
  }
  void TearDown() override { ReleaseAllChannels(); }
};

std::string Name(const testing::TestParamInfo<FormatFile>& info) { return info.param.name; }

}  // namespace

TEST_P(SharedSource, TheApplicationAndTheMixNeverRunOneDecoderTogether) {
  const std::vector<uint8_t> file = MakeFormatFile(GetParam().kind, 3);
  if (file.empty()) GTEST_SKIP() << "the ffmpeg program cannot make " << GetParam().name;
  const TMusicPtr music = LoadMusic(std::make_shared<MemoryBank>(file));
  ASSERT_NE(music, nullptr);
  const int64_t lengthBytes = music->GetLength(kUnitBytes);
  const TMvChannelPtr channel = PlayMusic(music, 1);
  ASSERT_NE(channel, nullptr);

  std::atomic<bool> stop{false};
  std::atomic<int64_t> passes{0};
  std::thread audio([&] {
    TMvRenderDriver driver;
    std::vector<float> out(2 * 333);
    while (!stop.load()) {
      driver.Render(out.data(), 333);
      passes.fetch_add(1);
    }
  });

  std::vector<uint8_t> buffer(4 * 1000);
  const int64_t lengthMs = music->GetLength(kUnitMilliseconds);
  int64_t delivered = 0;
  for (int i = 0; i < 60; ++i) {
    switch (i % 5) {
      case 0: music->Seek((i * 137) % lengthMs, kUnitMilliseconds); break;
      case 1: delivered += music->FillBuffer(buffer.data(), static_cast<int32_t>(buffer.size())); break;
      case 2: (void)SeekChannel(channel, (i * 71) % lengthMs, kUnitMilliseconds); break;
      case 3:
        // Module positions are read while the audio thread renders (and replaces the renderer).
        (void)music->GetPosition(kUnitOrder);
        (void)music->GetPosition(kUnitRow);
        (void)GetChannelPosition(channel, kUnitRow);
        break;
      default: (void)music->Seek(i % 2, kUnitOrder); break;
    }
    if (i % 8 == 0) std::this_thread::sleep_for(1ms);
  }
  EXPECT_GT(delivered, 0);

  // A stream to memory of the very music the channel plays: its worker and the mix take turns.
  std::vector<uint8_t> destination(static_cast<size_t>(lengthBytes));
  const TMvChannelPtr stream = StreamMusicToMemory(music, destination.data());
  ASSERT_NE(stream, nullptr);
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (stream->Playing() != 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(stream->Playing(), 0) << "the stream never finished";

  const int64_t before = passes.load();
  while (passes.load() < before + 20 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  stop.store(true);
  audio.join();
  EXPECT_GE(passes.load(), before + 20) << "the mix stalled";
}

INSTANTIATE_TEST_SUITE_P(Formats, SharedSource, testing::ValuesIn(kFormatFixtures), Name);

// The order and row a module reports come from what the audio thread rendered: they move on
// while it plays, and a seek by order shows at once.
TEST(SharedModule, OrderAndRowFollowThePlayback) {
  MvDecodingInit();
  ReleaseAllChannels();
  const TMusicPtr music = LoadMusic(std::make_shared<MemoryBank>(MakeFormatFile(FormatKind::kModule, 3)));
  ASSERT_NE(music, nullptr);
  const TMvChannelPtr channel = PlayMusic(music, 1);
  TMvRenderDriver driver;
  std::vector<float> out(2 * 1024);
  struct Step {
    int64_t renderFrames;  // rendered from the position before
    int64_t order, row;    // then reported
  } steps[] = {{0, 0, 0}, {44100 / 2, 0, 32}, {44100, 1, 32}, {44100 / 4, 1, 48}};
  for (const Step& s : steps) {
    for (int64_t done = 0; done < s.renderFrames; done += 441) driver.Render(out.data(), 441);
    // Row boundaries fall on whole frames only approximately: a row is 689 frames here.
    EXPECT_EQ(music->GetPosition(kUnitOrder), s.order) << s.renderFrames;
    EXPECT_NEAR(static_cast<double>(music->GetPosition(kUnitRow)), static_cast<double>(s.row), 1.0) << s.renderFrames;
  }
  music->Seek(2, kUnitOrder);
  EXPECT_EQ(music->GetPosition(kUnitOrder), 2);
  EXPECT_EQ(music->GetPosition(kUnitRow), 0);
}
