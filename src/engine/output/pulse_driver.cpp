#include "engine/output/pulse_driver.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/debug_log.h"
#include "engine/mix/channel_history.h"
#include "engine/mix/channel_registry.h"
#include "engine/output/mix_pass.h"
#include "engine/output/pulse_stream.h"

namespace {

constexpr unsigned kSampleRate = 44100;
constexpr unsigned kChannels = 2;
constexpr int32_t kPeriodFrames = 1024;
constexpr uint32_t kPeriodBytes = kPeriodFrames * kChannels * sizeof(float);
// Up to about 255 ms queued, refilled 8 periods (186 ms) at a time, in one write, once it fell
// to 70 ms, so that the writing thread wakes about 5 times a second instead of 50. Changes do
// not wait for the queue: it is rewound (Rewind), and after a rewind (or a start) periods go to
// the server one at a time until 70 ms are queued again.
constexpr uint32_t kTargetBytes = 11 * kPeriodBytes;
constexpr uint32_t kRequestBytes = 8 * kPeriodBytes;
constexpr uint32_t kWriteBytes = kPeriodBytes;

// A lost stream is tried again this often, until it opens or the driver is shut down.
constexpr auto kReopenInterval = std::chrono::seconds(1);
// Shutdown waits this long for the writing thread to end; one still held by the server is then
// left behind, so that closing never hangs.
constexpr auto kLeaveWriterAfter = std::chrono::milliseconds(300);

// The output's state, for any thread; written by the writing thread (and by Startup and
// Shutdown while it does not run). There is one PulseAudio driver.
std::atomic<bool> g_lost{false};
std::atomic<bool> g_stalled{false};
std::atomic<bool> g_noDevice{false};
std::atomic<bool> g_starting{false};
// The mix-pass frame at which the open stream's first period was mixed; -1 before it.
std::atomic<int64_t> g_streamStart{-1};

// The writing thread, once per stream that fails (pulse_stream.h).
void OnStreamFailure(bool stalled) {
  DebugLog(stalled ? "Sound server not responding" : "Sound server lost");
  if (stalled) g_stalled.store(true);
  g_lost.store(true);
}

// Real-time scheduling as a device callback gets it, when the system allows; without it the
// thread runs at normal priority (the queue is deep enough for that).
void AskForRealTime() {
  sched_param param{};
  param.sched_priority = 1;
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

}  // namespace

struct PulseDriver::Impl {
  std::atomic<int> startWaitMs{3000};
  std::atomic<bool> streamOpen{false};
  std::atomic<bool> started{false};  // written by the application thread
  // `stopping` ends the writing thread, which sets `done` when it has (both under mutex).
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  bool done = false;
  std::thread writer;
  bool everOpened = false;  // a stream opened since Startup (writing thread)
  // The writing thread was left behind: this object is then never destroyed.
  bool abandoned = false;

  bool Stopping() {
    std::lock_guard<std::mutex> lock(mutex);
    return stopping;
  }
  // One try at a stream; null when there is none (the state says why).
  PulseStream* TryOpen(bool first);
  // The writing thread.
  void Run();
  // Ends the writing thread; the caller resets the state.
  void Stop();
};

namespace {

// The running driver, stopped by the exit handler before the channel registry goes away.
std::atomic<PulseDriver::Impl*> g_running{nullptr};

void StopAtExit() {
  if (PulseDriver::Impl* impl = g_running.exchange(nullptr)) impl->Stop();
}

// atexit handlers and static destructors run in the reverse order of their registration and
// construction: the registry is touched first, so the handler runs before it is destroyed.
void InstallExitHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    CountChannels();
    std::atexit(StopAtExit);
  });
}

}  // namespace

PulseStream* PulseDriver::Impl::TryOpen(bool first) {
  const PulseServerReply reply = PulseServerProbe();
  PulseStream* stream = nullptr;
  int error = 0;
  if (reply == PulseServerReply::Answers && !Stopping())
    stream = OpenPulseStream("mvplayer", "playback", kSampleRate, kChannels, &error);
  if (stream != nullptr) {
    g_streamStart.store(-1);
    g_noDevice.store(false);
    g_stalled.store(false);
    g_lost.store(false);
    streamOpen.store(true);
    everOpened = true;
    if (!first) DebugLog("Sound server back");
  } else {
    g_stalled.store(reply == PulseServerReply::Stalled);
    // A server that played since Startup and is gone now is lost; one never there is no device.
    if (reply == PulseServerReply::Absent && !everOpened && !g_noDevice.exchange(true))
      DebugLog("No audio output device found!");
    g_lost.store(true);
  }
  std::lock_guard<std::mutex> lock(mutex);
  g_starting.store(false);
  wake.notify_all();  // Startup waits for the first try
  return stream;
}

void PulseDriver::Impl::Run() {
  AskForRealTime();
  std::vector<float> period(static_cast<size_t>(kPeriodFrames) * kChannels);
  PulseStream* stream = nullptr;
  bool first = true;
  while (!Stopping()) {
    if (stream == nullptr) {
      stream = TryOpen(first);
      first = false;
      if (stream == nullptr) {
        // A stalled server's try was the wait; otherwise once a second, without spinning.
        if (!g_stalled.load()) {
          std::unique_lock<std::mutex> lock(mutex);
          wake.wait_for(lock, kReopenInterval, [this] { return stopping; });
        }
        continue;
      }
    }
    if (g_streamStart.load(std::memory_order_relaxed) < 0) g_streamStart.store(Mv_MixedFrames());
    MixAllChannels(period.data(), kPeriodFrames);
    int error = 0;
    if (WritePulseStream(stream, period.data(), kPeriodBytes, &error) < 0) {
      // The failure handler said why (once); the write slept a second before it answered.
      g_lost.store(true);
      streamOpen.store(false);
      ClosePulseStream(stream);
      stream = nullptr;
    }
  }
  streamOpen.store(false);
  ClosePulseStream(stream);
}

void PulseDriver::Impl::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  AbortPulsePlayback();  // a wait on the server ends at once
  wake.notify_all();
  if (!writer.joinable()) return;
  bool ended = false;
  {
    std::unique_lock<std::mutex> lock(mutex);
    ended = wake.wait_for(lock, kLeaveWriterAfter, [this] { return done; });
  }
  if (ended) {
    writer.join();
  } else {
    writer.detach();
    abandoned = true;
  }
  // Later probes and streams (of this driver or another) wait for the server again; a writer
  // left behind sees `stopping` once its own wait ends.
  ResumePulsePlayback();
}

PulseDriver::PulseDriver() : impl_(std::make_unique<Impl>()) { DebugLog("PulseDriver::PulseDriver"); }

PulseDriver::~PulseDriver() {
  DebugLog("~PulseDriver");
  if (impl_->started) Shutdown();
  if (impl_->abandoned) (void)impl_.release();
}

int32_t PulseDriver::Startup() {
  Impl& d = *impl_;
  if (d.started) return 1;
  DebugLog("PulseDriver::Startup");
  InstallExitHandler();
  SetPulsePlaybackBuffer(kTargetBytes, kRequestBytes, kWriteBytes);
  SetPulseRewindHandler(&Mv_MoveChannelsBack);
  SetPulseFailureHandler(&OnStreamFailure);
  // The stream can be rewound: channels keep what they need to be moved back.
  ChannelHistory::SetEnabled(true);
  ResumePulsePlayback();
  g_stalled.store(false);
  g_noDevice.store(false);
  g_starting.store(true);
  g_lost.store(true);  // until a stream runs
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.stopping = false;
    d.done = false;
  }
  d.everOpened = false;
  d.writer = std::thread([&d] {
    d.Run();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.done = true;
    d.wake.notify_all();
  });
  d.started = true;
  g_running.store(&d);
  std::unique_lock<std::mutex> lock(d.mutex);
  d.wake.wait_for(lock, std::chrono::milliseconds(std::max(d.startWaitMs.load(), 0)),
                  [] { return !g_starting.load(); });
  return 1;
}

int32_t PulseDriver::Shutdown() {
  DebugLog("PulseDriver::Shutdown");
  Impl& d = *impl_;
  PulseDriver::Impl* self = &d;
  g_running.compare_exchange_strong(self, nullptr);
  d.Stop();
  ChannelHistory::SetEnabled(false);
  g_lost.store(false);
  g_stalled.store(false);
  g_noDevice.store(false);
  g_starting.store(false);
  d.started = false;
  return 1;
}

bool PulseDriver::Rewind(bool jump) { return RequestPulsePlaybackRewind(jump); }

bool PulseDriver::HeardMixFrame(int64_t* frame) {
  const int64_t start = g_streamStart.load();
  int64_t given = 0;
  if (start < 0 || !PulsePlaybackHeardFrame(&given)) return false;
  if (frame) *frame = start + given;
  return true;
}

int PulseDriver::PlayedMixFrame(int64_t* frame) {
  if (!PulsePlaybackShaped()) return -1;
  const int64_t start = g_streamStart.load();
  int64_t given = 0;
  if (start < 0 || !PulsePlaybackHeardFrame(&given, true)) return 0;
  if (frame) *frame = start + given;
  return 1;
}

OutputHealth PulseDriver::Health() {
  if (!impl_->started || !g_lost.load()) return OutputHealth::Running;
  if (g_starting.load()) return OutputHealth::Starting;
  if (g_stalled.load()) return OutputHealth::NotResponding;
  return g_noDevice.load() ? OutputHealth::NoDevice : OutputHealth::Lost;
}

void PulseDriver::SetStartWait(int milliseconds) { impl_->startWaitMs.store(milliseconds); }

bool PulseDriver::StreamOpen() const { return impl_->streamOpen.load(); }

IMvAudioDriver* Mv_CreatePulseDriver() { return new PulseDriver(); }
