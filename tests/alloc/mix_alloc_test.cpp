// The mix path allocates nothing: this binary replaces the global operator new with one that
// counts calls while counting is switched on, then runs many mix passes of playing channels.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "support/mix_harness.h"
#include "engine/output/mix_pass.h"
#include "engine/mix/mv_channel.h"
#include "engine/mix/mv_sound.h"
#include "engine/output/render_driver.h"
#include "support/test_source.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_allocations{0};

void* Allocate(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TEST(MixAllocation, TheCounterSeesAllocations) {
  static std::vector<int>* volatile keep = nullptr;
  g_allocations.store(0);
  g_counting.store(true);
  keep = new std::vector<int>(100);
  g_counting.store(false);
  EXPECT_EQ(g_allocations.load(), 2);  // the vector and its elements
  delete keep;
}

TEST(MixAllocation, ManyPassesOfPlayingChannelsAllocateNothing) {
  // Sources of every format the resampler reads, at several rates and directions.
  struct Voice {
    int32_t channels, bits, rate;
    float playbackRate;
    bool loop;
    bool memory;  // in-memory sound (else a decoder-like source)
  } voices[] = {
      {2, 16, 22050, 1.1f, true, true},  {1, 16, 44100, 1.0f, true, true},   {2, 8, 32000, 0.9f, true, true},
      {1, 8, 11025, 1.0f, true, true},   {2, 32, 48000, 1.0f, true, true},   {1, 32, 44100, -1.0f, true, true},
      {2, 16, 44100, 1.0f, true, false}, {2, 16, 44100, 1.0f, false, false},  // ends, drains and stops
  };
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<MvRef<IMvMusic>> sources;
  std::vector<IMvChannel*> channels;
  for (const Voice& v : voices) {
    const int32_t bytes = v.channels * (v.bits / 8) * 3000;
    blocks.emplace_back(static_cast<size_t>(bytes));
    for (size_t i = 0; i < blocks.back().size(); ++i) blocks.back()[i] = static_cast<uint8_t>(i * 37);
    if (v.bits == 32) {
      for (size_t i = 0; i + 4 <= blocks.back().size(); i += 4) {
        const float x = 0.5f;
        std::memcpy(blocks.back().data() + i, &x, 4);
      }
    }
    sources.push_back(v.memory ? MvRef<IMvMusic>(Mv_CreateSound(v.channels, v.bits, v.rate, bytes,
                                                                blocks.back().data(), v.loop ? 1 : 0))
                               : MvRef<IMvMusic>(TestSource::Create(blocks.back(), v.channels, v.bits, v.rate)));
    IMvChannel* channel = Cue(sources.back().get(), nullptr);
    channel->SetLoopMode(v.loop);
    channel->SetRate(v.playbackRate);
    channel->SetPan(0.3f);
    channel->SetPaused(0);
    channels.push_back(channel);
  }
  Mv_SetChannelRateAdjuster(channels[0], 0.05);
  // A released channel that stops during the run is reaped inside the counted passes (freeing
  // is allowed; allocating is not).
  Mv_ReleaseChannel(channels.back());

  RenderDriver driver;
  std::vector<float> out(2 * 1024);
  std::vector<float> captured(2 * 1024);
  driver.Render(out.data(), 1024);  // warm-up outside the count

  g_allocations.store(0);
  g_counting.store(true);
  for (int pass = 0; pass < 2000; ++pass) {
    if (pass % 100 == 0) Mv_CaptureMix(captured.data(), 512);
    driver.Render(out.data(), pass % 3 == 0 ? 1024 : 333);
  }
  g_counting.store(false);
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_EQ(channels.front()->Playing(), 1);

  ReleaseAllChannels();
}
