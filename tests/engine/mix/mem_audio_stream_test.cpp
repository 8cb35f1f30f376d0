/*
 * Tests a stream that copies a source's PCM into a caller-owned buffer on a worker thread, created
 * by Mv_CreateMemAudioStream. Each test builds the stream over a source and a destination and
 * waits on Playing() for the worker to finish. It then checks the bytes written, the sizes the
 * source was asked for, the source's reference count and its loop mode. GatedSource holds every
 * FillBuffer call at a gate the test opens, so a test can pause, end or destroy the stream while a
 * fill is in progress. It also counts GetStatus calls, which tells a waiting worker from a polling
 * one.
 */
#include "engine/mix/mem_audio_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "engine/core/debug_log.h"
#include "support/test_source.h"

namespace {

using namespace std::chrono_literals;

// Bytes 3, 4, 5, ... wrapping mod 256, so the copied data can be compared with the source position
// by position.
std::vector<uint8_t> Ramp(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t{3});
  return v;
}

// Polls for at most about five seconds (5000 × 1 ms), so a worker that never ends fails the later
// checks instead of hanging the test.
void WaitFinished(MemAudioStream* s) {
  for (int i = 0; i < 5000 && s->Playing(); ++i) std::this_thread::sleep_for(1ms);
}

// A source whose fills can be held at a gate, and which counts status queries (a spinning
// worker would make millions of them).
class GatedSource final : public IMvMusic {
 public:
  explicit GatedSource(int64_t bytes) {
    channels.store(2);
    bits.store(16);
    sampleRate.store(44100);
    length.store(bytes);
    status.store(1);
  }
  // Each call first raises inFill and wakes WaitInFill, then blocks until Open(); once opened,
  // every later fill passes straight through. With endAfterFill set, status drops to 0 only after
  // this fill has delivered its bytes.
  int32_t FillBuffer(uint8_t* buffer, int32_t n) override {
    {
      std::unique_lock<std::mutex> lock(m);
      ++inFill;
      cv.notify_all();
      cv.wait(lock, [&] { return open; });
    }
    std::fill(buffer, buffer + n, uint8_t{1});
    position.fetch_add(n);
    if (endAfterFill.load()) status.store(0);
    return n;
  }
  int64_t Seek(int64_t, int32_t) override { return 0; }
  int32_t GetStatus() override {
    statusQueries.fetch_add(1);
    return status.load();
  }
  // Returns once at least count fills have begun, that is, once the worker is inside FillBuffer.
  void WaitInFill(int count) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return inFill >= count; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m);
    open = true;
    cv.notify_all();
  }
  std::atomic<int64_t> statusQueries{0};
  std::atomic<bool> endAfterFill{false};

 private:
  std::mutex m;
  std::condition_variable cv;
  int inFill = 0;
  bool open = false;
};

}  // namespace

TEST(MemAudioStream, FillsInChunksUntilTheSourceRunsDry) {
  const std::vector<uint8_t> pcm = Ramp(100000);
  const MvRef<TestSource> src(TestSource::Create(pcm, 2, 16, 44100));
  src->SetLoopMode(1);  // switched off by the stream
  std::vector<uint8_t> dest(100000 + 64, 0xEE);
  MemAudioStream* s = Mv_CreateMemAudioStream(src.get(), dest.data());
  // While the stream exists it holds one reference on the source besides the test's; after delete
  // the count is back to 1.
  EXPECT_EQ(src->GetRefCount(), 2);
  WaitFinished(s);
  EXPECT_EQ(s->Playing(), 0);
  EXPECT_EQ(s->Written(), 100000);
  // The stream asks in chunks of 44100 bytes, and the last fill asks only for what is left of the
  // length: 100000 - 2 × 44100 = 11800.
  EXPECT_EQ(src->fills.load(), 3);  // 44100, 44100, 11800
  EXPECT_EQ(src->bytesAsked.load(), 100000);
  EXPECT_EQ(src->GetLoopMode(), 0);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), dest.begin()));
  // The guard byte just past the source length is untouched: nothing is written beyond the length.
  EXPECT_EQ(dest[100000], 0xEE);
  EXPECT_EQ(s->GetLength(kUnitBytes), 0);
  EXPECT_EQ(s->GetPosition(kUnitBytes), src->GetPosition(kUnitBytes));
  delete s;
  EXPECT_EQ(src->GetRefCount(), 1);
}

TEST(MemAudioStream, StopsAtTheSourceLengthWhateverTheSourceDelivers) {
  // An exact multiple of the chunk needs no extra fill; a source that would deliver more than its
  // length is cut at the length.
  for (int64_t length : {int64_t{88200}, int64_t{1000}, int64_t{0}}) {
    const std::vector<uint8_t> pcm = Ramp(200000);
    const MvRef<TestSource> src(TestSource::Create(pcm, 2, 16, 44100));
    // 88200 is exactly two chunks, 1000 is less than one chunk, and 0 asks for nothing. The ramp
    // holds 200000 bytes, so the source could always deliver more than the length.
    src->length.store(length);  // the source reports less than it holds
    std::vector<uint8_t> dest(static_cast<size_t>(length) + 16, 0xEE);
    MemAudioStream* s = Mv_CreateMemAudioStream(src.get(), dest.data());
    WaitFinished(s);
    EXPECT_EQ(s->Written(), length);
    EXPECT_EQ(src->bytesAsked.load(), length);
    // Every byte from the length on, including the 16 guard bytes, must still be 0xEE.
    for (size_t i = static_cast<size_t>(length); i < dest.size(); ++i) ASSERT_EQ(dest[i], 0xEE) << length;
    delete s;
  }
}

TEST(MemAudioStream, ShortSourceFinishesAtOnceAndNoOpsChangeNothing) {
  const MvRef<TestSource> src(TestSource::Create(Ramp(100), 2, 16, 44100));
  std::vector<uint8_t> dest(100);
  MemAudioStream* s = Mv_CreateMemAudioStream(src.get(), dest.data());
  // Volume, pan, rate and seek calls are expected to leave the stream's controls at their defaults
  // of 1.
  s->SetVolume(0.1f);
  s->SetPan(1.0f);
  s->SetRate(3.0f);
  s->Seek(10, kUnitFrames);
  WaitFinished(s);
  EXPECT_EQ(s->Written(), 100);
  EXPECT_EQ(s->volume.load(), 1.0f);
  EXPECT_EQ(s->rate.load(), 1.0f);
  EXPECT_EQ(s->resampler.controls.gainLeft.load(), 1.0);
  delete s;
  EXPECT_EQ(Mv_CreateMemAudioStream(nullptr, dest.data()), nullptr);
}

TEST(MemAudioStream, PausedOrStoppedSourceMakesTheWorkerWaitNotSpin) {
  const MvRef<GatedSource> src(new GatedSource(10 * 44100));
  std::vector<uint8_t> dest(10 * 44100);
  MemAudioStream* s = Mv_CreateMemAudioStream(src.get(), dest.data());
  // The worker is now inside its first fill. Pausing before the gate opens lets that fill complete
  // (44100 bytes written) and then tests that the worker waits instead of polling the source's
  // status.
  src->WaitInFill(1);
  s->SetPaused(1);
  src->Open();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(s->Playing(), 1);  // paused is still playing
  const int64_t pausedQueries = src->statusQueries.load();
  std::this_thread::sleep_for(100ms);
  // A worker that polled the status in a loop would exceed this many queries by far.
  EXPECT_LE(src->statusQueries.load() - pausedQueries, 2);
  EXPECT_EQ(s->Written(), 44100);

  // The source's status falls to 0: the worker waits until SetPaused(0).
  src->endAfterFill.store(true);
  // Unpausing lets the second fill run; endAfterFill makes the source report status 0 after it.
  s->SetPaused(0);
  for (int i = 0; i < 2000 && s->Written() < 2 * 44100; ++i) std::this_thread::sleep_for(1ms);
  // The extra 50 ms lets the worker settle into its wait before status queries are counted.
  std::this_thread::sleep_for(50ms);
  const int64_t idleQueries = src->statusQueries.load();
  std::this_thread::sleep_for(100ms);
  EXPECT_LE(src->statusQueries.load() - idleQueries, 2);
  EXPECT_EQ(s->Written(), 2 * 44100);
  src->endAfterFill.store(false);
  s->SetPaused(0);  // the source's status is 1 again: filling goes on
  for (int i = 0; i < 2000 && s->Written() < 3 * 44100; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_GE(s->Written(), 3 * 44100);

  // After Stop, Playing() is expected to be 0 at once.
  s->Stop();
  EXPECT_EQ(s->Playing(), 0);
  delete s;
}

TEST(MemAudioStream, DiagnosticLinesInOrder) {
  const MvRef<GatedSource> src(new GatedSource(10 * 44100));
  std::vector<uint8_t> dest(10 * 44100);
  Mv_SetVerbose(1);
  testing::internal::CaptureStdout();
  MemAudioStream* s = Mv_CreateMemAudioStream(src.get(), dest.data());
  src->WaitInFill(1);
  // The fill in progress is let go only once the destruction below has begun: opened earlier,
  // the worker would race through the whole source and end by itself first.
  std::thread opener([gate = src.get()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate->Open();
  });
  // The worker is blocked inside a fill, so the destructor must stop and join it; the opener
  // thread releases the fill meanwhile.
  delete s;  // running: stopped and joined first
  opener.join();
  const std::string out = testing::internal::GetCapturedStdout();
  Mv_SetVerbose(0);
  const std::vector<std::string> order = {"MemAudioStream create!", "Entered ThreadProc", "thread priority=",
                                          "MemAudioStream ThreadProc!", "~MemAudioStream", "exiting thread!",
                                          "Memory stream stopped!"};
  // at holds the position of the previous match, and each line is searched from there, so the
  // messages must appear in exactly this order.
  size_t at = 0;
  for (const std::string& line : order) {
    const size_t found = out.find("MvAudio: " + line, at);
    ASSERT_NE(found, std::string::npos) << line << " in\n" << out;
    at = found;
  }
}
