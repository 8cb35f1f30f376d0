// The mix path allocates and frees nothing. This binary interposes malloc, calloc, realloc,
// free and the aligned allocators (posix_memalign, aligned_alloc, memalign: FFmpeg's av_malloc
// uses them), and replaces the global operator new (which sanitizer runtimes otherwise serve
// without malloc), and counts the calls made on the thread under test while counting is
// switched on: first many mix passes of playing channels, then every row of the format table's
// decoder playing steadily and joining files. Each call's caller is kept, so that a call is
// told to be the engine's own or a named library's; a library's calls fail the test unless
// kLibraryAllocations lists them with their reason.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "engine/frontend/channel_functions.h"
#include "engine/frontend/engine_init.h"
#include "engine/frontend/format_table.h"
#include "engine/frontend/gapless_cue.h"
#include "engine/frontend/mv_loader.h"
#include "engine/mix/channel_history.h"
#include "engine/mix/channel_registry.h"
#include "engine/mix/mv_channel.h"
#include "engine/mix/mv_sound.h"
#include "engine/output/mix_pass.h"
#include "engine/output/render_driver.h"
#include "support/codecs/format_files.h"
#include "support/codecs/vorbis_fixture.h"
#include "support/mix_harness.h"
#include "support/temp_dir.h"
#include "support/test_source.h"
#include "support/wav_writer.h"

namespace {

struct Counts {
  std::atomic<int64_t> malloc{0}, calloc{0}, realloc{0}, free{0}, aligned{0};
  // Of those, the calls made by the engine's own code (everything in this executable: the engine
  // is linked in statically), as opposed to a shared library's (a decoder library's own buffers).
  std::atomic<int64_t> ours{0};
  // Of the mallocs, those of exactly `watchedSize` bytes (0: none watched).
  std::atomic<size_t> watchedSize{0};
  std::atomic<int64_t> ofWatchedSize{0};
  int64_t Total() const { return malloc.load() + calloc.load() + realloc.load() + free.load() + aligned.load(); }
  // The distinct callers seen (return addresses), for naming the object each lies in afterwards;
  // written only by the counted thread. Past the last slot, callers are not told apart.
  static constexpr int kCallers = 256;
  const void* callers[kCallers] = {};
  int64_t callerCalls[kCallers] = {};
  int callerCount = 0;
  void Clear() {
    callerCount = 0;
    ofWatchedSize.store(0);
    aligned.store(0);
    malloc.store(0);
    calloc.store(0);
    realloc.store(0);
    free.store(0);
    ours.store(0);
  }
};
Counts g_counts;
// The interposer runs before the sanitizer runtimes have set themselves up (they allocate while
// they start), so none of its code is instrumented.
#define MV_UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined", "thread")))

// Set on the thread under test for as long as its calls are counted.
thread_local bool t_counted = false;

using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using FreeFn = void (*)(void*);
using PosixMemalignFn = int (*)(void**, size_t, size_t);
using AlignedFn = void* (*)(size_t, size_t);
PosixMemalignFn g_posixMemalign = nullptr;
AlignedFn g_alignedAlloc = nullptr;
AlignedFn g_memalign = nullptr;
MallocFn g_malloc = nullptr;
CallocFn g_calloc = nullptr;
ReallocFn g_realloc = nullptr;
FreeFn g_free = nullptr;

// While the next definitions are being looked up, dlsym may itself allocate: those few
// requests are served from here (and never given back).
alignas(16) char g_early[8192];
size_t g_earlyUsed = 0;
bool g_resolving = false;

MV_UNINSTRUMENTED void* Early(size_t size) {
  const size_t rounded = (size + 15) & ~size_t{15};
  if (g_earlyUsed + rounded > sizeof(g_early)) std::abort();
  void* p = g_early + g_earlyUsed;
  g_earlyUsed += rounded;
  return p;
}
MV_UNINSTRUMENTED bool IsEarly(const void* p) {
  return static_cast<const char*>(p) >= g_early && static_cast<const char*>(p) < g_early + sizeof(g_early);
}

MV_UNINSTRUMENTED bool Resolve() {
  if (g_free) return true;
  if (g_resolving) return false;
  g_resolving = true;
  g_malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
  g_calloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
  g_realloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
  g_posixMemalign = reinterpret_cast<PosixMemalignFn>(dlsym(RTLD_NEXT, "posix_memalign"));
  g_alignedAlloc = reinterpret_cast<AlignedFn>(dlsym(RTLD_NEXT, "aligned_alloc"));
  g_memalign = reinterpret_cast<AlignedFn>(dlsym(RTLD_NEXT, "memalign"));
  g_free = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
  g_resolving = false;
  return g_free != nullptr;
}

}  // namespace
extern "C" char __executable_start;  // the executable's code, from the linker
extern "C" char etext;
namespace {

MV_UNINSTRUMENTED bool InExecutable(const void* address) {
  return static_cast<const char*>(address) >= &__executable_start && static_cast<const char*>(address) < &etext;
}

// `caller`: the return address of the interposed call.
MV_UNINSTRUMENTED void Count(std::atomic<int64_t>& counter, const void* caller) {
  if (!t_counted) return;
  counter.fetch_add(1, std::memory_order_relaxed);
  if (InExecutable(caller)) g_counts.ours.fetch_add(1, std::memory_order_relaxed);
  int i = 0;
  while (i < g_counts.callerCount && g_counts.callers[i] != caller) ++i;
  if (i == g_counts.callerCount) {
    if (i == Counts::kCallers) return;
    g_counts.callers[i] = caller;
    g_counts.callerCalls[i] = 0;
    g_counts.callerCount = i + 1;
  }
  ++g_counts.callerCalls[i];
}

MV_UNINSTRUMENTED void* MallocFrom(size_t size, const void* caller) {
  Count(g_counts.malloc, caller);
  if (t_counted && size == g_counts.watchedSize.load(std::memory_order_relaxed)) g_counts.ofWatchedSize.fetch_add(1);
  return Resolve() ? g_malloc(size) : Early(size);
}
MV_UNINSTRUMENTED void FreeFrom(void* p, const void* caller) {
  if (!p || IsEarly(p)) return;
  Count(g_counts.free, caller);
  if (Resolve()) g_free(p);
}

}  // namespace

extern "C" {
MV_UNINSTRUMENTED void* malloc(size_t size) { return MallocFrom(size, __builtin_return_address(0)); }
MV_UNINSTRUMENTED void* calloc(size_t count, size_t size) {
  Count(g_counts.calloc, __builtin_return_address(0));
  if (Resolve()) return g_calloc(count, size);
  void* p = Early(count * size);
  __builtin_memset(p, 0, count * size);
  return p;
}
MV_UNINSTRUMENTED void* realloc(void* p, size_t size) {
  Count(g_counts.realloc, __builtin_return_address(0));
  if (IsEarly(p)) {  // moved out of the early area; the copy may read past the old block's end
    void* moved = malloc(size);
    if (moved && p) __builtin_memcpy(moved, p, std::min<size_t>(size, static_cast<size_t>(g_early + sizeof(g_early) - static_cast<char*>(p))));
    return moved;
  }
  return Resolve() ? g_realloc(p, size) : Early(size);
}
MV_UNINSTRUMENTED void free(void* p) { FreeFrom(p, __builtin_return_address(0)); }
// The aligned forms never serve the lookup above (no early area for them).
MV_UNINSTRUMENTED int posix_memalign(void** out, size_t alignment, size_t size) {
  Count(g_counts.aligned, __builtin_return_address(0));
  return Resolve() ? g_posixMemalign(out, alignment, size) : ENOMEM;
}
MV_UNINSTRUMENTED void* aligned_alloc(size_t alignment, size_t size) {
  Count(g_counts.aligned, __builtin_return_address(0));
  return Resolve() ? g_alignedAlloc(alignment, size) : nullptr;
}
MV_UNINSTRUMENTED void* memalign(size_t alignment, size_t size) {
  Count(g_counts.aligned, __builtin_return_address(0));
  return Resolve() ? g_memalign(alignment, size) : nullptr;
}
}  // extern "C"

// The operators count their own caller (a library's `new` is that library's call, not this
// file's).
namespace {
MV_UNINSTRUMENTED void* Allocate(std::size_t size, const void* caller) {
  if (void* p = MallocFrom(size ? size : 1, caller)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size, __builtin_return_address(0)); }
void* operator new[](std::size_t size) { return Allocate(size, __builtin_return_address(0)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, __builtin_return_address(0));
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, __builtin_return_address(0));
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { FreeFrom(p, __builtin_return_address(0)); }
void operator delete[](void* p) noexcept { FreeFrom(p, __builtin_return_address(0)); }
void operator delete(void* p, std::size_t) noexcept { FreeFrom(p, __builtin_return_address(0)); }
void operator delete[](void* p, std::size_t) noexcept { FreeFrom(p, __builtin_return_address(0)); }

namespace {
// Counts the calls `body` makes on the calling thread.
template <typename Body>
void Counted(Body&& body) {
  g_counts.Clear();
  t_counted = true;
  body();
  t_counted = false;
}
}  // namespace

TEST(MixAllocation, TheCounterSeesEveryKindOfCall) {
  static void* volatile keep = nullptr;
  struct Case {
    const char* name;
    void (*call)();
    std::atomic<int64_t> Counts::*counter;
    bool needsBlock;  // works on a block allocated before
  } cases[] = {
      {"new", [] { keep = new char[100]; }, &Counts::malloc, false},
      {"malloc", [] { keep = std::malloc(100); }, &Counts::malloc, false},
      {"calloc", [] { keep = std::calloc(10, 10); }, &Counts::calloc, false},
      {"realloc", [] { keep = std::realloc(keep, 1000); }, &Counts::realloc, true},
      {"free", [] { std::free(keep); keep = nullptr; }, &Counts::free, true},
      {"posix_memalign", [] { (void)posix_memalign(const_cast<void**>(&keep), 64, 100); }, &Counts::aligned, false},
      {"aligned_alloc", [] { keep = aligned_alloc(64, 128); }, &Counts::aligned, false},
      {"memalign", [] { keep = memalign(64, 100); }, &Counts::aligned, false},
  };
  for (const Case& c : cases) {
    keep = c.needsBlock ? std::malloc(10) : nullptr;
    Counted(c.call);
    EXPECT_GE((g_counts.*c.counter).load(), 1) << c.name;
    EXPECT_GE(g_counts.ours.load(), 1) << c.name;  // called from this executable
    std::free(keep);
  }
  // Calls on other threads are not counted.
  std::atomic<int> step{0};
  std::thread other([&] {
    while (step.load() == 0) std::this_thread::yield();
    keep = std::malloc(10);
    std::free(keep);
    step.store(2);
  });
  Counted([&] {
    step.store(1);
    while (step.load() != 2) std::this_thread::yield();
  });
  other.join();
  EXPECT_EQ(g_counts.Total(), 0);
}

// The mix pass waits for the registry lock: Cue makes a new channel before it takes the lock.
// Here this thread holds the lock while another cues a sound; the channel's allocation must show
// before the lock is given up.
TEST(MixAllocation, CueMakesTheChannelBeforeTakingTheRegistryLock) {
  std::vector<uint8_t> pcm(4 * 1000, 0);
  MvRef<IMvMusic> sound(Mv_CreateSound(2, 16, 44100, static_cast<int64_t>(pcm.size()), pcm.data(), 0));
  IMvChannel* channel = nullptr;
  bool madeFirst = false;
  {
    std::unique_lock<MvMutex> registry(ChannelRegistryLock());
    std::thread cue([&] {
      Counted([&] {
        g_counts.watchedSize.store(sizeof(IMvChannel));
        channel = Cue(sound.get(), nullptr);
      });
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_counts.ofWatchedSize.load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    madeFirst = g_counts.ofWatchedSize.load() > 0;
    registry.unlock();
    cue.join();
  }
  g_counts.watchedSize.store(0);
  EXPECT_TRUE(madeFirst);
  ASSERT_NE(channel, nullptr);
  Mv_ReleaseChannel(channel);
  ReleaseAllChannels();
}

TEST(MixAllocation, ManyPassesOfPlayingChannelsAllocateAndFreeNothing) {
  // Sources of every format the resampler reads, at several rates and directions (converted by
  // libsoxr, the engine's default, except the backward one and those at 44.1 kHz and speed 1).
  struct Voice {
    int32_t channels, bits, rate;
    float playbackRate;
    bool loop;
    bool memory;  // in-memory sound (else a decoder-like source)
  } voices[] = {
      {2, 16, 22050, 1.1f, true, true},  {1, 16, 44100, 1.0f, true, true},   {2, 8, 32000, 0.9f, true, true},
      {1, 8, 11025, 1.0f, true, true},   {2, 32, 48000, 1.0f, true, true},   {1, 32, 44100, -1.0f, true, true},
      {2, 16, 48000, 1.0f, false, false},  // converted: ends, plays its tail and stops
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
  // A released channel that stops during the run is reaped inside the counted passes: it goes
  // to the reclaim queue, and is destroyed on the queue's thread.
  Mv_ReleaseChannel(channels.back());

  RenderDriver driver;
  std::vector<float> out(2 * 1024);
  std::vector<float> captured(2 * 1024);
  driver.Render(out.data(), 1024);  // warm-up outside the count

  Counted([&] {
    for (int pass = 0; pass < 2000; ++pass) {
      if (pass % 100 == 0) Mv_CaptureMix(captured.data(), 512);
      if (pass % 250 == 0) Mv_SetChannelRateAdjuster(channels[0], 0.05);  // a request, applied by the pass
      if (pass == 1000) channels[1]->Seek(100, kUnitFrames);
      driver.Render(out.data(), pass % 3 == 0 ? 1024 : 333);
    }
  });
  EXPECT_EQ(g_counts.malloc.load(), 0);
  EXPECT_EQ(g_counts.calloc.load(), 0);
  EXPECT_EQ(g_counts.realloc.load(), 0);
  EXPECT_EQ(g_counts.free.load(), 0);
  EXPECT_EQ(channels.front()->Playing(), 1);
  EXPECT_EQ(CountChannels(), static_cast<int32_t>(std::size(voices)) - 1);  // the released one was reaped

  ReleaseAllChannels();
}

namespace {

enum class Phase { kSteady, kJoin };

// The calls a decoder's library makes on the audio thread that the engine accepts, each with
// its reason: kind (the format table row's decoder), when, the library (the start of its file
// name), why. Any other call - the engine's own, or another library's - fails the test.
struct LibraryAllocation {
  const char* decoder;
  Phase phase;
  const char* library;
  const char* reason;
};
const LibraryAllocation kLibraryAllocations[] = {
    {"FFmpeg", Phase::kSteady, "libavformat", "every packet read gets a buffer of its own"},
    {"FFmpeg", Phase::kSteady, "libavcodec", "each decoded frame's pooled buffer is wrapped in new references"},
    {"FFmpeg", Phase::kSteady, "libavutil", "av_malloc and av_free serve those buffers and references (aligned)"},
    {"FFmpeg", Phase::kJoin, "libavformat", "as in steady playback"},
    {"FFmpeg", Phase::kJoin, "libavcodec", "as in steady playback"},
    {"FFmpeg", Phase::kJoin, "libavutil", "as in steady playback"},
    {"DUMB", Phase::kSteady, "libdumb", "its click remover allocates and frees a record per volume step"},
    {"DUMB", Phase::kJoin, "libdumb",
     "a module that ends rewinds itself inside its render: the renderer it replaces is ended there"},
    // duh_end_sigrenderer ends in a tail call of free, whose return address is then the
    // engine's call of it (DumbPlayer::EndRetired).
    {"DUMB", Phase::kJoin, "the engine", "DUMB's duh_end_sigrenderer, as the row above (a tail call)"},
    {"libopenmpt", Phase::kJoin, "libopenmpt",
     "a song that ends is set back to its start inside the render (openmpt_module_set_position_seconds), "
     "which rebuilds libopenmpt's play state"},
    // libopenmpt's std::vector<uint8_t> code binds to this executable's copy of the template.
    {"libopenmpt", Phase::kJoin, "the engine", "libopenmpt's own vectors, as the row above"},
    {"libwavpack", Phase::kSteady, "libwavpack",
     "WavpackUnpackSamples reads each block it starts into a buffer it allocates and frees (one per block)"},
    {"libwavpack", Phase::kJoin, "libwavpack", "as in steady playback"},
    {"libvorbisfile", Phase::kJoin, "libvorbis", "a stream's first pages are decoded at the join, as at any file's start"},
    {"libwavpack", Phase::kSteady, "libwavpack",
     "WavpackUnpackSamples reads each block it starts into a buffer it allocates and frees (one per block)"},
    {"libwavpack", Phase::kJoin, "libwavpack", "as in steady playback"},
    {"libvorbisfile", Phase::kJoin, "libogg", "as libvorbis, the first pages' buffers"},
    // A chained file's next link (its own rate or channels) is set up where the link starts,
    // on the audio thread, as libvorbisfile does for every link.
    {"libvorbisfile", Phase::kJoin, "libc", "glibc's qsort_r work area, as libvorbis sorts a link's codebook"},
};

std::string ObjectOf(const void* address) {
  if (InExecutable(address)) {  // its offset, for addr2line
    char offset[40];
    std::snprintf(offset, sizeof(offset), "the engine (+0x%zx)",
                  static_cast<size_t>(static_cast<const char*>(address) - &__executable_start));
    return offset;
  }
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "an unknown object";
  const std::string path = info.dli_fname;
  return path.substr(path.rfind('/') + 1);
}

// Fails for each caller counted that kLibraryAllocations does not list for `decoder` in `phase`.
void ExpectOnlyListedCalls(const char* decoder, Phase phase) {
  for (int i = 0; i < g_counts.callerCount; ++i) {
    const std::string object = ObjectOf(g_counts.callers[i]);
    const bool listed = std::any_of(std::begin(kLibraryAllocations), std::end(kLibraryAllocations),
                                    [&](const LibraryAllocation& a) {
                                      return std::string(a.decoder) == decoder && a.phase == phase &&
                                             object.rfind(a.library, 0) == 0;  // its start
                                    });
    EXPECT_TRUE(listed) << g_counts.callerCalls[i] << " calls on the audio thread from " << object << " at "
                        << g_counts.callers[i] << " (" << decoder << ")";
  }
  EXPECT_LT(g_counts.callerCount, Counts::kCallers) << "more callers than the counter tells apart";
}

std::string Name(const testing::TestParamInfo<FormatFile>& info) { return info.param.name; }

}  // namespace

// Every kind the engine plays has a file here, and the row that plays it is the one named: a
// new row without one fails (the decoder contract's cases check the same list).
TEST(MixAllocation, EveryRowOfTheFormatTableHasAFixture) {
  MvDecodingInit();
  TempDir dir;
  for (const MvFormatKind& row : MvFormatTable()) {
    const auto fixture = std::find_if(std::begin(kFormatFixtures), std::end(kFormatFixtures),
                                      [&](const FormatFile& f) { return std::string(f.decoder) == row.decoder; });
    ASSERT_NE(fixture, std::end(kFormatFixtures)) << "no fixture for " << row.decoder;
    const std::vector<uint8_t> file = MakeFormatFile(fixture->kind, 1);
    if (file.empty()) continue;  // the ffmpeg program cannot make it (the tests below skip it)
    const std::string path = dir.File(fixture->name);
    ASSERT_TRUE(WriteFile(path, file));
    TMusicPtr music = LoadMusic(path);
    ASSERT_NE(music, nullptr) << fixture->name;
    EXPECT_STREQ(music->DecoderName(), row.decoder) << fixture->name;
  }
}

namespace {
class SteadyPlayback : public testing::TestWithParam<FormatFile> {};
}  // namespace
// Each format's decoder, reading a file, plays on a channel whose mix runs on a thread of its
// own; after the first second, the calls on that thread are counted for two seconds of sound.
// `movingBack`: the channel keeps a history, and the output drops what it queued now and then
// (the channel replays its history and moves back on the audio thread).
void CountSteadyPlayback(const FormatFile& format, bool movingBack) {
  ChannelHistory::SetEnabled(movingBack);
  MvDecodingInit();
  ReleaseAllChannels();
  TempDir dir;
  const std::string path = dir.File("music");
  const std::vector<uint8_t> file = MakeFormatFile(format.kind, 4);
  if (file.empty()) GTEST_SKIP() << "the ffmpeg program cannot make " << format.name;
  ASSERT_TRUE(WriteFile(path, file));
  TMusicPtr music = LoadMusic(path);
  ASSERT_NE(music, nullptr);
  TMvChannelPtr channel = PlayMusic(music, 1);
  ASSERT_NE(channel, nullptr);

  constexpr int32_t kPeriod = 1024;
  constexpr int32_t kPeriodsPerSecond = 44100 / kPeriod;
  std::thread audio([movingBack] {
    RenderDriver driver;
    std::vector<float> out(2 * kPeriod);
    for (int i = 0; i < kPeriodsPerSecond; ++i) driver.Render(out.data(), kPeriod);
    Counted([&] {
      for (int i = 0; i < 2 * kPeriodsPerSecond; ++i) {
        if (movingBack && i % 8 == 7) Mv_MoveChannelsBack(5 * kPeriod + 77);
        driver.Render(out.data(), kPeriod);
      }
    });
  });
  audio.join();
  // The FFmpeg row reuses one AVPacket and one AVFrame made at load; what its libraries still
  // do per packet is listed above.
  std::printf("%s, per second on the audio thread: %lld calls (malloc %lld, calloc %lld, realloc %lld, free %lld, "
              "aligned %lld), "
              "%lld of them by the engine\n",
              format.name, static_cast<long long>(g_counts.Total() / 2), static_cast<long long>(g_counts.malloc.load() / 2),
              static_cast<long long>(g_counts.calloc.load() / 2), static_cast<long long>(g_counts.realloc.load() / 2),
              static_cast<long long>(g_counts.free.load() / 2), static_cast<long long>(g_counts.aligned.load() / 2),
              static_cast<long long>(g_counts.ours.load() / 2));
  ExpectOnlyListedCalls(format.decoder, Phase::kSteady);
  EXPECT_EQ(channel->Playing(), 1);
  channel.reset();
  music.reset();
  ReleaseAllChannels();
  ChannelHistory::SetEnabled(false);
}

TEST_P(SteadyPlayback, TheAudioThreadAllocatesAndFreesNothing) { CountSteadyPlayback(GetParam(), false); }
TEST_P(SteadyPlayback, MovingBackAllocatesAndFreesNothing) { CountSteadyPlayback(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(Formats, SteadyPlayback, testing::ValuesIn(kFormatFixtures), Name);

namespace {
class GaplessJoins : public testing::TestWithParam<FormatFile> {};
}  // namespace

// A join from one file to the next (the sources, resampler states and histories exchanged) on
// the audio thread allocates and frees nothing; the next file is prepared on this thread.
TEST_P(GaplessJoins, TheAudioThreadAllocatesAndFreesNothing) {
  ChannelHistory::SetEnabled(true);
  MvDecodingInit();
  ReleaseAllChannels();
  TempDir dir;
  const std::string path = dir.File("music");
  const std::vector<uint8_t> file = MakeFormatFile(GetParam().kind, 1);
  if (file.empty()) GTEST_SKIP() << "the ffmpeg program cannot make " << GetParam().name;
  ASSERT_TRUE(WriteFile(path, file));
  TMvChannelPtr channel = PlayMusic(LoadMusic(path), 0);
  ASSERT_NE(channel, nullptr);
  constexpr int32_t kPeriod = 1024;
  for (int join = 1; join <= 2; ++join) {
    ASSERT_TRUE(CueNextMusic(*channel, PrepareNextMusic(LoadMusic(path))));
    const int32_t before = channel->_channel->joins.load();
    std::thread audio([&] {
      RenderDriver driver;
      std::vector<float> out(2 * kPeriod);
      Counted([&] {
        for (int i = 0; i < 8 * 44100 / kPeriod && channel->_channel->joins.load() == before; ++i) {
          if (i % 8 == 7) Mv_MoveChannelsBack(3 * kPeriod + 77);
          driver.Render(out.data(), kPeriod);
        }
      });
    });
    audio.join();
    SCOPED_TRACE("join " + std::to_string(join));
    ExpectOnlyListedCalls(GetParam().decoder, Phase::kJoin);
    EXPECT_EQ(channel->Playing(), 1);
    EXPECT_TRUE(TakeChannelJoin(*channel)) << "join " << join;
  }
  channel.reset();
  ReleaseAllChannels();
  ChannelHistory::SetEnabled(false);
}

INSTANTIATE_TEST_SUITE_P(Formats, GaplessJoins, testing::ValuesIn(kFormatFixtures), Name);

// A file whose format changes part-way (a chained Ogg file of three rates and two channel
// counts), looping: each part's end, the next part's start at its own rate (the channel's
// resampler states and converters exchanged) and the way back to the first part allocate and
// free nothing in the engine; libvorbis sets up each link's decoder as at any file's start.
TEST(MixAllocation, PartsOfAFileThatChangesFormatAllocateAndFreeNothing) {
  ChannelHistory::SetEnabled(true);
  MvDecodingInit();
  ReleaseAllChannels();
  std::vector<uint8_t> file;
  const long rates[] = {44100, 48000, 32000};
  const int channels[] = {2, 1, 2};
  for (int i = 0; i < 3; ++i) {
    VorbisEncoding e;
    e.sampleRate = rates[i];
    e.channels = channels[i];
    e.frames = rates[i] / 3;
    e.serial = 90 + i;
    const std::vector<uint8_t> bytes = EncodeVorbis(e);
    file.insert(file.end(), bytes.begin(), bytes.end());
  }
  TempDir dir;
  const std::string path = dir.File("chain.ogg");
  ASSERT_TRUE(WriteFile(path, file));
  TMusicPtr music = LoadMusic(path);
  ASSERT_NE(music, nullptr);
  ASSERT_EQ(music->Music->Parts().Count(), 3u);
  TMvChannelPtr channel = PlayMusic(music, 1);
  ASSERT_NE(channel, nullptr);
  constexpr int32_t kPeriod = 1024;
  std::thread audio([&] {
    RenderDriver driver;
    std::vector<float> out(2 * kPeriod);
    driver.Render(out.data(), kPeriod);
    Counted([&] {
      for (int i = 0; i < 3 * 44100 / kPeriod; ++i) {
        if (i % 8 == 7) Mv_MoveChannelsBack(3 * kPeriod + 77);
        driver.Render(out.data(), kPeriod);
      }
    });
  });
  audio.join();
  ExpectOnlyListedCalls("libvorbisfile", Phase::kJoin);
  EXPECT_EQ(channel->Playing(), 1) << "looping";
  EXPECT_GT(channel->_channel->resampler.LevelLeft(), 0.0);
  channel.reset();
  music.reset();
  ReleaseAllChannels();
  ChannelHistory::SetEnabled(false);
}
