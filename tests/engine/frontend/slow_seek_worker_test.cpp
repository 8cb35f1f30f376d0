// A module's first seek past 30 s builds DUMB's checkpoints with a pass over the whole song: the
// caller (the window's slider, the session bus) returns at once and the seek lands on a worker.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "engine/frontend/channel_functions.h"
#include "engine/frontend/engine_init.h"
#include "engine/frontend/mv_loader.h"
#include "engine/frontend/slow_seek_worker.h"
#include "platform/memory_bank.h"
#include "support/codecs/format_files.h"
#include "support/mix_harness.h"

// The source is made slow by holding its gate on this thread, as a long fill or another seek
// would: a seek on the caller's thread would wait for it.
TEST(SlowSeek, TheCallerReturnsAtOnceAndTheSeekLands) {
  MvDecodingInit();
  ReleaseAllChannels();
  const TMusicPtr music = LoadMusic(std::make_shared<MemoryBank>(MakeFormatFile(FormatKind::kModule, 120)));
  ASSERT_NE(music, nullptr);
  const TMvChannelPtr channel = PlayMusic(music, 0);
  ASSERT_NE(channel, nullptr);
  EXPECT_FALSE(music->Music->SeekIsSlow(20000, kUnitMilliseconds));  // before the first checkpoint
  ASSERT_TRUE(music->Music->SeekIsSlow(90000, kUnitMilliseconds));

  music->Music->gate.Enter();
  auto seek = std::async(std::launch::async, [&] { return SeekChannel(channel, 90000, kUnitMilliseconds); });
  const bool returned = seek.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  music->Music->gate.Leave();
  ASSERT_TRUE(returned) << "the seek waited for the source";
  EXPECT_EQ(seek.get(), 0);

  ASSERT_TRUE(WaitForSlowSeeks(std::chrono::seconds(60)));
  EXPECT_EQ(GetChannelPosition(channel, kUnitMilliseconds), 90000);
  EXPECT_NEAR(static_cast<double>(music->GetPosition(kUnitOrder)), 90.0, 1.0);  // one order a second
  EXPECT_FALSE(music->Music->SeekIsSlow(100000, kUnitMilliseconds));  // the checkpoints are built
  // A near seek stays on the caller's thread and shows at once.
  EXPECT_EQ(SeekChannel(channel, 10000, kUnitMilliseconds), 0);
  EXPECT_EQ(GetChannelPosition(channel, kUnitMilliseconds), 10000);
}
