#include "engine/output/rt_audio_driver.h"

#include <RtAudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/debug_log.h"
#include "engine/mix/channel_history.h"
#include "engine/mix/channel_registry.h"
#include "engine/output/mix_pass.h"
#include "engine/output/pulse_stream.h"
#include "engine/output/sound_library_messages.h"

namespace {

constexpr unsigned kSampleRate = 44100;
constexpr unsigned kChannels = 2;
constexpr unsigned kPeriodFrames = 1024;
constexpr unsigned kBuffers = 3;
constexpr int kPriority = 1;

// A lost stream is tried again this often, until it opens or the driver is shut down.
constexpr auto kReopenInterval = std::chrono::seconds(1);
// Shutdown waits this long for the keeper to end; a keeper that is still in RtAudio then is left
// behind, so that closing never hangs.
constexpr auto kLeaveKeeperAfter = std::chrono::milliseconds(300);

// The stream's sound server was lost (g_lost), or stopped answering (g_stalled as well): set by
// the stream's thread, cleared by whoever opens a new stream; read by any thread.
std::atomic<bool> g_lost{false};
std::atomic<bool> g_stalled{false};
// The last try found no output at all (no server, no card); and Startup's first try has not
// ended yet. Both with g_lost.
std::atomic<bool> g_noDevice{false};
std::atomic<bool> g_starting{false};
// How long Startup waits for its first try (SetStartWait).
std::atomic<int> g_startWaitMs{3000};

// The thread that reopens a lost stream sleeps on this, without a deadline while the stream is
// well; never destroyed, like the lists below.
std::mutex& KeeperMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::condition_variable& KeeperWake() {
  static auto* cv = new std::condition_variable;
  return *cv;
}

// RtAudio's thread: mixes every registered channel into the device buffer. While the stream is
// lost nothing is mixed, so that the channels stay where the listener left them.
int StreamCallback(void* output, void* /*input*/, unsigned frames, double /*time*/, RtAudioStreamStatus /*status*/,
                   void* /*driver*/) {
  if (g_lost.load(std::memory_order_relaxed)) {
    std::memset(output, 0, static_cast<size_t>(frames) * kChannels * sizeof(float));
    return 0;
  }
  MixAllChannels(static_cast<float*>(output), static_cast<int>(frames));
  return 0;
}

// With an error callback installed RtAudio reports device errors here instead of printing
// them or throwing them on its own thread (which would end the process). A lost stream's
// writes fail once a second until it is replaced: said once, above.
// A device that failed under the stream is lost: the keeper is woken to replace the stream.
void StreamError(RtAudioError::Type type, const std::string& text) {
  if (!g_lost.load()) DebugLog("RtAudio:", text);
  if (type != RtAudioError::DRIVER_ERROR && type != RtAudioError::SYSTEM_ERROR) return;
  std::lock_guard<std::mutex> lock(KeeperMutex());
  g_lost.store(true);
  KeeperWake().notify_all();
}

// RtAudio's own choice (the first compiled API that has a device), made with its warnings
// shown only when verbose: its constructor would probe every API with them on. Null when no
// API has a device. Never RtAudio's PulseAudio API: a PulseAudio server has a driver of its
// own, and that API waits for a stalled server without a deadline.
std::unique_ptr<RtAudio> OpenFirstApiWithDevices(bool warnings) {
  std::vector<RtAudio::Api> apis;
  RtAudio::getCompiledApi(apis);
  for (RtAudio::Api api : apis) {
    if (api == RtAudio::LINUX_PULSE) continue;
    try {
      auto audio = std::make_unique<RtAudio>(api);
      audio->showWarnings(warnings);
      if (audio->getDeviceCount() > 0) return audio;
    } catch (const std::exception&) {
    }
  }
  return nullptr;
}

// Stereo output channels of device id; 0 for a device that cannot play or cannot be asked.
unsigned OutputChannels(RtAudio& audio, unsigned id) {
  try {
    const RtAudio::DeviceInfo info = audio.getDeviceInfo(id);
    return info.probed ? info.outputChannels : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// RtAudio's default output device when it can play, else the first that can (the "default"
// RtAudio answers may be an input).
unsigned DefaultOutputDevice(RtAudio& audio, unsigned count) {
  const unsigned preferred = audio.getDefaultOutputDevice();
  if (OutputChannels(audio, preferred) >= kChannels) return preferred;
  for (unsigned id = 0; id < count; ++id)
    if (OutputChannels(audio, id) >= kChannels) return id;
  return preferred;
}

}  // namespace

struct RtAudioDriver::Impl {
  // Chosen, asked for its devices and opened on the keeper's thread only (under streamMutex),
  // never on the application's: a device layer may wait without end for a stalled server.
  std::unique_ptr<RtAudio> audio;
  RtAudio::StreamParameters output;  // the device found last, stereo
  RtAudio::StreamOptions options;    // filled by Startup
  bool verbose = false;
  std::atomic<bool> hasDevice{false};
  std::atomic<unsigned> bufferFrames{0};
  bool shutDown = false;
  bool started = false;
  // Opening and closing the stream: the application thread and the keeper.
  std::timed_mutex streamMutex;
  // The keeper reopens a lost stream; `stopping` (under KeeperMutex) ends it, and it sets
  // `keeperDone` when it has.
  std::thread keeper;
  bool stopping = false;
  bool keeperDone = false;
  // The keeper was left behind in RtAudio (which asks a stalled server for its devices without
  // a deadline): this object and the RtAudio one are then never destroyed.
  bool abandoned = false;

  bool IsOpen() const;
  // Closes the stream whatever its server does (streamMutex held).
  void Close();
  // Opens and starts a stream on the default output (streamMutex held); false when that failed.
  bool OpenAndStart();
  // One try at a running stream (streamMutex held, keeper's thread): the host API is chosen
  // when there is none yet, then the default output of now.
  // False when that failed; `stalled` when the server took the connection and answered nothing
  // within its deadline (the try itself was the wait).
  bool TryOpen(bool* stalled);
  // Stops the keeper; the stream stays as it is.
  void StopKeeper();
  // The keeper's thread.
  void Keep();
};

namespace {

// Drivers started and not shut down, whose keeper and stream the exit handler stops. Both
// objects are never destroyed, so the handler can use them whatever the order of static
// destruction.
std::mutex& OpenStreamsMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<RtAudioDriver::Impl*>& OpenStreams() {
  static auto* list = new std::vector<RtAudioDriver::Impl*>;
  return *list;
}

void ForgetOpenStream(RtAudioDriver::Impl* impl) {
  std::lock_guard<std::mutex> lock(OpenStreamsMutex());
  auto& list = OpenStreams();
  list.erase(std::remove(list.begin(), list.end(), impl), list.end());
}

void CloseOpenStreamsAtExit() {
  std::vector<RtAudioDriver::Impl*> open;
  {
    std::lock_guard<std::mutex> lock(OpenStreamsMutex());
    open.swap(OpenStreams());
  }
  for (RtAudioDriver::Impl* impl : open) {
    impl->StopKeeper();
    std::unique_lock<std::timed_mutex> streams(impl->streamMutex, kLeaveKeeperAfter);
    if (streams.owns_lock()) impl->Close();
  }
}

// atexit handlers and static destructors run in the reverse order of their registration and
// construction. Touching the channel registry first makes sure it was constructed before the
// handler is registered, so the handler runs (and the callback has stopped) before the registry,
// its lock and the channels go away.
void InstallExitHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    CountChannels();
    std::atexit(CloseOpenStreamsAtExit);
  });
}

}  // namespace

bool RtAudioDriver::Impl::IsOpen() const {
  try {
    return audio && audio->isStreamOpen();
  } catch (const std::exception&) {
    return false;
  }
}

void RtAudioDriver::Impl::Close() {
  // Only an open stream is closed: RtAudio warns about closing a stream that is not open.
  if (!IsOpen()) return;
  try {
    audio->closeStream();
  } catch (const std::exception&) {
  }
}

bool RtAudioDriver::Impl::OpenAndStart() {
  unsigned frames = kPeriodFrames;
  bool running = false;
  try {
    audio->openStream(&output, nullptr, RTAUDIO_FLOAT32, kSampleRate, &frames, &StreamCallback, this, &options,
                      &StreamError);
    // Errors after the error callback was installed come back through it, not as exceptions.
    if (audio->isStreamOpen()) {
      audio->startStream();
      running = audio->isStreamRunning();
    }
  } catch (const std::exception&) {
    running = false;
  }
  if (!running) {
    Close();
    return false;
  }
  bufferFrames.store(frames);
  // Mixing goes on from where it stopped; the first periods of the new stream may have been
  // silence.
  g_noDevice.store(false);
  g_stalled.store(false);
  g_lost.store(false);
  return true;
}

bool RtAudioDriver::Impl::TryOpen(bool* stalled) {
  // ALSA's default device may lead to a PulseAudio server, which it then waits for without a
  // deadline: a server that takes the connection and does not answer us in time is not tried.
  const PulseServerReply pulse = PulseServerProbe();
  *stalled = pulse == PulseServerReply::Stalled;
  g_stalled.store(*stalled);
  if (*stalled) return false;
  {
    // An absent answer may be the abort of Shutdown: no device layer is asked then.
    std::lock_guard<std::mutex> lock(KeeperMutex());
    if (stopping) return false;
  }
  if (!audio) audio = OpenFirstApiWithDevices(verbose);
  unsigned count = 0;
  try {
    if (audio) count = audio->getDeviceCount();
  } catch (const std::exception&) {
    count = 0;
  }
  if (count == 0) {
    // Chosen again next time: a server or a card may come.
    audio.reset();
    if (!g_noDevice.exchange(true)) DebugLog("No audio output device found!");
    hasDevice.store(false);
    return false;
  }
  if (!hasDevice.exchange(true)) DebugLog("Audio drivers found=", static_cast<int32_t>(count));
  // The default output of now: the one the stream was on may be gone, or no longer the default.
  try {
    output.deviceId = DefaultOutputDevice(*audio, count);
  } catch (const std::exception&) {
  }
  {
    // A Shutdown that gave up waiting for this try must not find a stream opened after it.
    std::lock_guard<std::mutex> lock(KeeperMutex());
    if (stopping) return false;
  }
  return OpenAndStart();
}

void RtAudioDriver::Impl::StopKeeper() {
  {
    std::lock_guard<std::mutex> lock(KeeperMutex());
    stopping = true;
    AbortPulsePlayback();  // a probe of the server the keeper is making gives up at once
  }
  KeeperWake().notify_all();
  if (!keeper.joinable()) return;
  bool done = false;
  {
    std::unique_lock<std::mutex> lock(KeeperMutex());
    done = KeeperWake().wait_for(lock, kLeaveKeeperAfter, [this] { return keeperDone; });
  }
  if (done) {
    keeper.join();
  } else {
    keeper.detach();
    abandoned = true;
  }
}

// The first try is made at once (Startup sets g_lost); a lost stream is tried again once a
// second, and at once after a stalled server's deadline (the try itself waited).
void RtAudioDriver::Impl::Keep() {
  std::unique_lock<std::mutex> lock(KeeperMutex());
  for (;;) {
    KeeperWake().wait(lock, [this] { return stopping || g_lost.load(); });
    if (stopping) return;
    lock.unlock();
    bool back = false;
    bool stalled = false;
    {
      std::lock_guard<std::timed_mutex> streams(streamMutex);
      Close();
      // Checked and resumed with the keeper's lock held: a StopKeeper after it aborts the open.
      bool go = false;
      {
        std::lock_guard<std::mutex> again(KeeperMutex());
        go = !stopping;
        if (go) ResumePulsePlayback();
      }
      if (go) back = TryOpen(&stalled);
    }
    lock.lock();
    const bool first = g_starting.exchange(false);
    KeeperWake().notify_all();  // Startup waits for the first try
    if (back && !first) DebugLog("Sound server back");
    if (!back && !stalled) KeeperWake().wait_for(lock, kReopenInterval, [this] { return stopping; });
  }
}

// Nothing here asks a device layer anything: Startup's keeper does, with deadlines.
RtAudioDriver::RtAudioDriver() : impl_(std::make_unique<Impl>()) {
  impl_->verbose = Mv_GetVerbose() == 1;
  QuietSoundLibraries(!impl_->verbose);
  DebugLog("RtAudioDriver::RtAudioDriver");
  impl_->output.deviceId = 0;
  impl_->output.nChannels = kChannels;
  impl_->output.firstChannel = 0;
}

RtAudioDriver::~RtAudioDriver() {
  DebugLog("~RtAudioStream");
  if (!impl_->shutDown) Shutdown();
  if (impl_->abandoned) {
    (void)impl_.release();
    return;
  }
  impl_->audio.reset();
}

int32_t RtAudioDriver::Startup() {
  Impl& d = *impl_;
  if (d.started) return 1;
  DebugLog("RtAudioDriver::Startup");
  d.options.flags = RTAUDIO_SCHEDULE_REALTIME;
  d.options.numberOfBuffers = kBuffers;
  d.options.priority = kPriority;

  InstallExitHandler();
  // The stream cannot be rewound: channels need keep nothing to be moved back.
  ChannelHistory::SetEnabled(false);
  // Until a stream runs the output is lost: no server or device at start is the state of one
  // gone during play, and the keeper opens the stream once there is one.
  {
    std::lock_guard<std::mutex> lock(KeeperMutex());
    d.stopping = false;
    g_stalled.store(false);
    g_noDevice.store(false);
    g_starting.store(true);
    g_lost.store(true);
    ResumePulsePlayback();
  }
  {
    std::lock_guard<std::mutex> lock(OpenStreamsMutex());
    OpenStreams().push_back(&d);
  }
  d.keeperDone = false;
  d.keeper = std::thread([&d] {
    d.Keep();
    std::lock_guard<std::mutex> lock(KeeperMutex());
    d.keeperDone = true;
    KeeperWake().notify_all();
  });
  d.started = true;
  d.shutDown = false;
  std::unique_lock<std::mutex> lock(KeeperMutex());
  KeeperWake().wait_for(lock, std::chrono::milliseconds(std::max(g_startWaitMs.load(), 0)),
                        [] { return !g_starting.load(); });
  return 1;
}

int32_t RtAudioDriver::Shutdown() {
  DebugLog("RtAudioDriver::Shutdown");
  impl_->shutDown = true;
  ChannelHistory::SetEnabled(false);
  ForgetOpenStream(impl_.get());
  impl_->StopKeeper();
  {
    std::unique_lock<std::timed_mutex> streams(impl_->streamMutex, kLeaveKeeperAfter);
    if (streams.owns_lock()) impl_->Close();
  }
  g_lost.store(false);
  g_stalled.store(false);
  g_noDevice.store(false);
  g_starting.store(false);
  ResumePulsePlayback();  // the server is asked again, with its deadline, by whoever asks next
  // A later Startup opens a new stream rather than answering 1 for a closed one.
  impl_->started = false;
  return 1;
}

bool RtAudioDriver::HasDevice() const { return impl_->hasDevice.load(); }
bool RtAudioDriver::StreamOpen() const {
  // A keeper held up in RtAudio keeps the lock: its stream is not one that plays.
  std::unique_lock<std::timed_mutex> streams(impl_->streamMutex, kLeaveKeeperAfter);
  return streams.owns_lock() && impl_->IsOpen();
}
unsigned RtAudioDriver::BufferFrames() const { return impl_->hasDevice.load() ? impl_->bufferFrames.load() : 0; }

IMvAudioDriver* Mv_CreateRtAudioDriver() { return new RtAudioDriver(); }

void RtAudioDriver::SetStartWait(int milliseconds) { g_startWaitMs.store(milliseconds); }

OutputHealth RtAudioDriver::Health() {
  if (!g_lost.load()) return OutputHealth::Running;
  if (g_starting.load()) return OutputHealth::Starting;
  if (g_stalled.load()) return OutputHealth::NotResponding;
  return g_noDevice.load() ? OutputHealth::NoDevice : OutputHealth::Lost;
}
