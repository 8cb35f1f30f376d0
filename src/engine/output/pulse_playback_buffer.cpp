#include "engine/output/pulse_playback_buffer.h"

#include <dlfcn.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

std::atomic<uint32_t> g_targetBytes{0};
std::atomic<uint32_t> g_requestBytes{0};
std::atomic<uint32_t> g_writeBytes{0};
std::atomic<PulseRewindHandler> g_rewindHandler{nullptr};
std::atomic<PulseFailureHandler> g_failureHandler{nullptr};
// Set while the output is being closed: every wait gives up at once (AbortPulsePlayback).
std::atomic<bool> g_aborting{false};

// No sound server needs this long to answer anything, unless it is stalled.
constexpr pa_usec_t kServerDeadlineUsec = 2 * PA_USEC_PER_SEC;
// How long a write to a failed stream sleeps before it answers the error again: the producer
// calls again at once, and must not spin while the stream is reopened.
constexpr pa_usec_t kFailedSleepUsec = PA_USEC_PER_SEC;
std::atomic<bool> g_defaultSinkOnly{false};

// How far past the frame the server hands to the sink next a rewind starts writing again: the
// time the producer needs to mix the first write block anew, with room for a busy machine.
constexpr pa_usec_t kRewindMarginUsec = 12000;

// Where, in the frames handed to pa_simple_write, the data written from server index `index`
// on came from. A rewind starts a new segment; older ones still describe what is played until
// the new data is reached.
struct Segment {
  int64_t index = 0;  // bytes, the stream's write index
  int64_t given = 0;  // bytes handed over before the segment's first byte
};

// A shaped playback stream: our own libpulse stream behind a pa_simple pointer.
//
// Threads: the producer (RtAudio's thread) writes, drains, flushes and frees; any thread may ask
// for a rewind or the frame being played. Everything except `held` and `used` is guarded by the
// threaded mainloop's lock; `held` belongs to the producer.
struct Shaped {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  pa_time_event* timer = nullptr;     // pacing and play-out wake-ups
  pa_time_event* deadline = nullptr;  // the end of the current wait (WaitUntil)
  pa_sample_spec spec{};
  size_t frameBytes = 1;
  pa_usec_t target = 0;      // fill up to about this latency ...
  pa_usec_t lowWater = 0;    // ... again once it fell to this
  pa_usec_t writeTime = 0;   // one write block
  std::vector<uint8_t> held;
  size_t used = 0;
  int64_t written = 0;       // the stream's write index, bytes
  int64_t given = 0;         // bytes handed to pa_simple_write
  bool seekNext = false;     // the next write goes to `written` (after a rewind)
  bool rewindable = true;    // false once flushed: the server's write index is then its own
  bool rewindRequested = false;
  bool failed = false;       // the server is gone or stalled: writes only sleep and fail
  Segment segments[4];
  int segmentCount = 1;

  // Sleeps until signalled or until `until` (pa_rtclock_now() time); false, without waiting,
  // once that time has passed or the output is being closed. Callers test their condition
  // again after every wake-up.
  bool WaitUntil(pa_usec_t until) {
    if (g_aborting.load() || pa_rtclock_now() >= until) return false;
    pa_context_rttime_restart(context, deadline, until);
    pa_threaded_mainloop_wait(loop);
    return true;
  }
  // The error a wait that gave up ends in.
  static int GaveUp() { return g_aborting.load() ? PA_ERR_KILLED : PA_ERR_TIMEOUT; }
  bool Good() const {
    return pa_context_get_state(context) == PA_CONTEXT_READY && pa_stream_get_state(stream) == PA_STREAM_READY;
  }
  int Error() const { return context ? pa_context_errno(context) : PA_ERR_UNKNOWN; }
};

std::mutex& ListLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<Shaped*>& List() {
  static auto* list = new std::vector<Shaped*>;
  return *list;
}
// Streams being opened, so that AbortPulsePlayback can wake them too (under ListLock).
std::vector<Shaped*>& Opening() {
  static auto* list = new std::vector<Shaped*>;
  return *list;
}

Shaped* Find(pa_simple* s) {
  std::lock_guard<std::mutex> lock(ListLock());
  for (Shaped* h : List())
    if (reinterpret_cast<pa_simple*>(h) == s) return h;
  return nullptr;
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using SimpleNew = pa_simple* (*)(const char*, const char*, pa_stream_direction_t, const char*, const char*,
                                 const pa_sample_spec*, const pa_channel_map*, const pa_buffer_attr*, int*);
using SimpleWrite = int (*)(pa_simple*, const void*, size_t, int*);
using SimpleSync = int (*)(pa_simple*, int*);
using SimpleLatency = pa_usec_t (*)(pa_simple*, int*);
using SimpleFree = void (*)(pa_simple*);

int Fail(int* error, int code) {
  if (error != nullptr) *error = code;
  return -1;
}

void Signal(Shaped* h) { pa_threaded_mainloop_signal(h->loop, 0); }
void OnContextState(pa_context*, void* h) { Signal(static_cast<Shaped*>(h)); }
void OnStreamState(pa_stream*, void* h) { Signal(static_cast<Shaped*>(h)); }
void OnWritable(pa_stream*, size_t, void* h) { Signal(static_cast<Shaped*>(h)); }
void OnTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* h) { Signal(static_cast<Shaped*>(h)); }
void OnDone(pa_stream*, int, void* h) { Signal(static_cast<Shaped*>(h)); }

void Destroy(Shaped* h) {
  if (h->loop) pa_threaded_mainloop_stop(h->loop);
  if (h->stream) {
    pa_stream_disconnect(h->stream);
    pa_stream_unref(h->stream);
  }
  if (h->timer) pa_threaded_mainloop_get_api(h->loop)->time_free(h->timer);
  if (h->deadline) pa_threaded_mainloop_get_api(h->loop)->time_free(h->deadline);
  if (h->context) {
    pa_context_disconnect(h->context);
    pa_context_unref(h->context);
  }
  if (h->loop) pa_threaded_mainloop_free(h->loop);
  delete h;
}

// What pa_simple_new does, with our buffer attributes and the callbacks the pacing needs.
Shaped* Open(const char* server, const char* name, const char* dev, const char* streamName, const pa_sample_spec* ss,
             const pa_channel_map* map, int* error) {
  if (ss == nullptr || !pa_sample_spec_valid(ss)) {
    Fail(error, PA_ERR_INVALID);
    return nullptr;
  }
  auto* h = new Shaped;
  h->spec = *ss;
  h->frameBytes = pa_frame_size(ss);
  const uint32_t target = g_targetBytes.load();
  const uint32_t request = std::min(g_requestBytes.load(), target);
  const uint32_t block = std::max<uint32_t>(g_writeBytes.load(), static_cast<uint32_t>(h->frameBytes));
  h->target = pa_bytes_to_usec(target, ss);
  h->lowWater = pa_bytes_to_usec(target - request, ss);
  h->writeTime = pa_bytes_to_usec(block, ss);
  h->held.resize(block);

  h->loop = pa_threaded_mainloop_new();
  if (h->loop == nullptr || (h->context = pa_context_new(pa_threaded_mainloop_get_api(h->loop), name)) == nullptr) {
    Fail(error, PA_ERR_INTERNAL);
    Destroy(h);
    return nullptr;
  }
  pa_context_set_state_callback(h->context, OnContextState, h);
  h->deadline = pa_context_rttime_new(h->context, PA_USEC_INVALID, OnTimer, h);
  int code = PA_OK;
  if (pa_context_connect(h->context, server, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    Fail(error, pa_context_errno(h->context));
    Destroy(h);
    return nullptr;
  }
  // Listed before its mainloop is locked: the list's lock is always taken first (AbortPulsePlayback).
  {
    std::lock_guard<std::mutex> lock(ListLock());
    Opening().push_back(h);
  }
  pa_threaded_mainloop_lock(h->loop);
  if (pa_threaded_mainloop_start(h->loop) < 0) {
    pa_threaded_mainloop_unlock(h->loop);
    {
      std::lock_guard<std::mutex> lock(ListLock());
      auto& opening = Opening();
      opening.erase(std::remove(opening.begin(), opening.end(), h), opening.end());
    }
    Fail(error, PA_ERR_INTERNAL);
    Destroy(h);
    return nullptr;
  }
  // A stalled server accepts the connection and then answers nothing.
  const pa_usec_t giveUp = pa_rtclock_now() + kServerDeadlineUsec;
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(h->context);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      code = pa_context_errno(h->context);
      break;
    }
    if (!h->WaitUntil(giveUp)) {
      code = Shaped::GaveUp();
      break;
    }
  }
  if (code == PA_OK) {
    h->stream = pa_stream_new(h->context, streamName, ss, map);
    if (h->stream == nullptr) code = pa_context_errno(h->context);
  }
  if (code == PA_OK) {
    pa_stream_set_state_callback(h->stream, OnStreamState, h);
    pa_stream_set_write_callback(h->stream, OnWritable, h);
    h->timer = pa_context_rttime_new(h->context, PA_USEC_INVALID, OnTimer, h);
    // Room for the whole target plus one refill, so that a write never waits for the server;
    // playback starts (and restarts after an underrun) once one write block is there. The
    // pacing above decides when to write, so the request size only sets what the server makes
    // of the latency asked for: it keeps (tlength - 2 * minreq) / 2 of it in the sink, and a
    // request of half the buffer keeps the sink's own buffer at its least. A sink that holds
    // more delays every rewind by that much, takes as much of a stream's first frames when it
    // rewinds to start it, and the stream's last frames stay behind in it when a drain returns.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = target + request;
    attr.prebuf = block;
    const auto frame = static_cast<uint32_t>(h->frameBytes);
    attr.minreq = (attr.tlength / 2 + frame - 1) / frame * frame;
    attr.fragsize = static_cast<uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(h->stream, dev, &attr, flags, nullptr, nullptr) < 0) code = pa_context_errno(h->context);
  }
  while (code == PA_OK) {
    const pa_stream_state_t state = pa_stream_get_state(h->stream);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) code = pa_context_errno(h->context);
    else if (!h->WaitUntil(giveUp)) code = Shaped::GaveUp();
  }
  pa_threaded_mainloop_unlock(h->loop);
  {
    std::lock_guard<std::mutex> lock(ListLock());
    auto& opening = Opening();
    opening.erase(std::remove(opening.begin(), opening.end(), h), opening.end());
  }
  if (code != PA_OK) {
    Fail(error, code);
    Destroy(h);
    return nullptr;
  }
  return h;
}

// Whether the default server completes a connection within the deadline; false at once when
// the output is being closed.
bool ServerAnswers() {
  auto* h = new Shaped;
  h->loop = pa_threaded_mainloop_new();
  if (h->loop == nullptr || (h->context = pa_context_new(pa_threaded_mainloop_get_api(h->loop), "probe")) == nullptr) {
    Destroy(h);
    return false;
  }
  pa_context_set_state_callback(h->context, OnContextState, h);
  h->deadline = pa_context_rttime_new(h->context, PA_USEC_INVALID, OnTimer, h);
  if (pa_context_connect(h->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    Destroy(h);
    return false;
  }
  // Listed while its mainloop is unlocked: the list's lock is always taken first.
  {
    std::lock_guard<std::mutex> lock(ListLock());
    Opening().push_back(h);
  }
  pa_threaded_mainloop_lock(h->loop);
  bool ready = false;
  if (pa_threaded_mainloop_start(h->loop) >= 0) {
    const pa_usec_t giveUp = pa_rtclock_now() + kServerDeadlineUsec;
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(h->context);
      ready = state == PA_CONTEXT_READY;
      if (ready || !PA_CONTEXT_IS_GOOD(state) || !h->WaitUntil(giveUp)) break;
    }
  }
  pa_threaded_mainloop_unlock(h->loop);
  {
    std::lock_guard<std::mutex> lock(ListLock());
    auto& opening = Opening();
    opening.erase(std::remove(opening.begin(), opening.end(), h), opening.end());
  }
  Destroy(h);
  return ready;
}

// How long until the last frame written is played (mainloop locked); false while the server
// has not said where it plays. Counted from our own write index: the library's latency needs a
// timing update after each rewind to be right again.
bool Latency(Shaped& h, pa_usec_t* usec) {
  pa_usec_t played = 0;
  if (pa_stream_get_time(h.stream, &played) < 0) return false;
  const pa_usec_t end = pa_bytes_to_usec(static_cast<uint64_t>(h.written), &h.spec);
  *usec = end > played ? end - played : 0;
  return true;
}

// Drops what is held and what is queued past the frame the sink takes next plus the margin
// (mainloop locked), and tells the handler how much that was, with `unwritten` bytes of a write
// in progress.
void Rewind(Shaped& h, size_t unwritten = 0) {
  h.rewindRequested = false;
  int64_t dropped = static_cast<int64_t>(h.used + unwritten);
  h.used = 0;
  pa_usec_t played = 0;
  const pa_timing_info* timing = pa_stream_get_timing_info(h.stream);
  if (h.rewindable && timing != nullptr && pa_stream_get_time(h.stream, &played) >= 0) {
    const pa_usec_t resume = played + timing->sink_usec + kRewindMarginUsec;
    const auto index = static_cast<int64_t>(pa_usec_to_bytes(resume, &h.spec));
    if (index < h.written) {
      dropped += h.written - index;
      h.written = index;
      h.seekNext = true;
    }
  }
  if (dropped == 0) return;
  // The frames handed over from now on are written from `written` on.
  if (h.segmentCount == static_cast<int>(std::size(h.segments))) {
    std::move(h.segments + 1, h.segments + h.segmentCount, h.segments);
    --h.segmentCount;
  }
  h.segments[h.segmentCount++] = Segment{h.written, h.given};
  if (PulseRewindHandler handler = g_rewindHandler.load()) handler(dropped / static_cast<int64_t>(h.frameBytes));
}

// Writes `bytes` of data (mainloop locked), waiting for room when the server has none. Answers
// false on a stream error, or when the server has not made room within the deadline; a rewind
// requested meanwhile drops the data instead.
bool WriteLocked(Shaped& h, const uint8_t* data, size_t bytes, int* error) {
  const auto failed = [&] {
    Fail(error, h.Error());
    return false;
  };
  const pa_usec_t giveUp = pa_rtclock_now() + kServerDeadlineUsec;
  const auto wait = [&] {
    if (h.WaitUntil(giveUp)) return true;
    Fail(error, Shaped::GaveUp());
    return false;
  };
  while (bytes > 0) {
    if (h.rewindRequested) {
      Rewind(h, bytes);
      return true;
    }
    if (!h.Good()) return failed();
    const size_t room = pa_stream_writable_size(h.stream);
    if (room == static_cast<size_t>(-1)) return failed();
    if (room == 0) {
      if (!wait()) return false;
      continue;
    }
    const size_t n = std::min(room, bytes) / h.frameBytes * h.frameBytes;
    if (n == 0) {
      if (!wait()) return false;
      continue;
    }
    const int64_t offset = h.seekNext ? h.written : 0;
    const pa_seek_mode_t mode = h.seekNext ? PA_SEEK_ABSOLUTE : PA_SEEK_RELATIVE;
    if (pa_stream_write(h.stream, data, n, nullptr, offset, mode) < 0) return failed();
    h.seekNext = false;
    h.written += static_cast<int64_t>(n);
    data += n;
    bytes -= n;
  }
  return true;
}

// Waits (mainloop locked) until the server's clock has passed the last frame written. The
// server answers a drain once the stream's queue is empty, that is once its last frames went to
// the sink, not once they were played: the sink still holds up to its own latency of them (some
// 10 ms on a null sink), and a stream disconnected then takes them along (the sink rewinds
// them). Bounded by that latency, with room for a late timer.
void WaitPlayedOut(Shaped& h) {
  const pa_usec_t end = pa_bytes_to_usec(static_cast<uint64_t>(std::max<int64_t>(h.written, 0)), &h.spec);
  const pa_usec_t giveUp = pa_rtclock_now() + h.target + 200000;
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(h.loop);
  while (h.Good() && pa_rtclock_now() < giveUp) {
    // A fresh timing report: the interpolated clock stops at the underrun that a drain ends in.
    pa_operation* op = pa_stream_update_timing_info(h.stream, OnDone, &h);
    bool waited = true;
    while (op != nullptr && pa_operation_get_state(op) == PA_OPERATION_RUNNING && h.Good() && waited)
      waited = h.WaitUntil(giveUp);
    if (op == nullptr) break;
    pa_operation_unref(op);
    pa_usec_t played = 0;
    if (!waited || pa_stream_get_time(h.stream, &played) < 0 || played >= end) break;
    pa_context_rttime_restart(h.context, h.timer, pa_rtclock_now() + (end - played) + 1000);
    if (!h.WaitUntil(giveUp)) break;
  }
  api->time_restart(h.timer, nullptr);
}

// After a write block: returns at once while the queue is short of its target, otherwise
// sleeps until it has fallen to the low-water mark, or a rewind is asked for (mainloop locked).
// A clock that stopped (a stalled server) ends it after the server's deadline.
void Pace(Shaped& h) {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(h.loop);
  const pa_usec_t giveUp = pa_rtclock_now() + kServerDeadlineUsec;
  for (;;) {
    if (h.rewindRequested) {
      Rewind(h);
      break;
    }
    pa_usec_t queued = 0;
    if (!h.Good() || !Latency(h, &queued)) break;
    if (queued + h.writeTime / 2 < h.target || queued <= h.lowWater) break;
    pa_context_rttime_restart(h.context, h.timer, pa_rtclock_now() + (queued - h.lowWater));
    if (!h.WaitUntil(giveUp)) break;
  }
  api->time_restart(h.timer, nullptr);
}

// The stream failed under pa_simple_write (mainloop locked on entry and on return): says so
// once, unless the output is being closed, and from then on every write only sleeps and fails,
// so that the producer does not spin while the stream is replaced. The handler is called with
// the mainloop unlocked: it takes locks of its own that are held while streams are aborted.
int FailedWrite(Shaped& h, int code, int* error) {
  const bool report = !h.failed && !g_aborting.load();
  h.failed = true;
  if (report) {
    if (PulseFailureHandler handler = g_failureHandler.load()) {
      pa_threaded_mainloop_unlock(h.loop);
      handler(code == PA_ERR_TIMEOUT);
      pa_threaded_mainloop_lock(h.loop);
    }
  }
  h.WaitUntil(pa_rtclock_now() + kFailedSleepUsec);
  return Fail(error, code);
}

}  // namespace

void SetPulsePlaybackBuffer(uint32_t targetBytes, uint32_t requestBytes, uint32_t writeBytes) {
  g_requestBytes.store(requestBytes);
  g_writeBytes.store(writeBytes);
  g_targetBytes.store(targetBytes);
}

void SetPulseRewindHandler(PulseRewindHandler handler) { g_rewindHandler.store(handler); }

void SetPulseFailureHandler(PulseFailureHandler handler) { g_failureHandler.store(handler); }

void AbortPulsePlayback() {
  g_aborting.store(true);
  std::lock_guard<std::mutex> lock(ListLock());
  for (auto* list : {&List(), &Opening()}) {
    for (Shaped* h : *list) {
      pa_threaded_mainloop_lock(h->loop);
      Signal(h);
      pa_threaded_mainloop_unlock(h->loop);
    }
  }
}

void ResumePulsePlayback() { g_aborting.store(false); }

bool PulseServerAnswers() { return ServerAnswers(); }
void SetPulseDefaultSinkOnly(bool on) { g_defaultSinkOnly.store(on); }

bool RequestPulsePlaybackRewind() {
  std::lock_guard<std::mutex> lock(ListLock());
  bool any = false;
  for (Shaped* h : List()) {
    pa_threaded_mainloop_lock(h->loop);
    if (h->rewindable) {
      h->rewindRequested = true;
      any = true;
      Signal(h);
    }
    pa_threaded_mainloop_unlock(h->loop);
  }
  return any;
}

bool PulsePlaybackShaped() {
  std::lock_guard<std::mutex> lock(ListLock());
  return !List().empty();
}

bool PulsePlaybackHeardFrame(int64_t* frame) {
  std::lock_guard<std::mutex> lock(ListLock());
  if (List().empty()) return false;
  Shaped& h = *List().front();
  pa_threaded_mainloop_lock(h.loop);
  pa_usec_t played = 0;
  const bool known = h.Good() && pa_stream_get_time(h.stream, &played) >= 0;
  if (known) {
    const auto index = std::min(static_cast<int64_t>(pa_usec_to_bytes(played, &h.spec)), h.written);
    const Segment* s = h.segments;
    for (int i = h.segmentCount - 1; i > 0; --i) {
      if (h.segments[i].index <= index) {
        s = &h.segments[i];
        break;
      }
    }
    *frame = (s->given + std::max<int64_t>(index - s->index, 0)) / static_cast<int64_t>(h.frameBytes);
  }
  pa_threaded_mainloop_unlock(h.loop);
  return known;
}

// Defined in the program, these take the place of libpulse-simple's functions for every caller
// in the process (RtAudio among them); what is not a shaped playback stream goes on to the
// library's own.
extern "C" {

pa_simple* pa_simple_new(const char* server, const char* name, pa_stream_direction_t dir, const char* dev,
                         const char* streamName, const pa_sample_spec* ss, const pa_channel_map* map,
                         const pa_buffer_attr* attr, int* error) {
  if (dir == PA_STREAM_PLAYBACK && g_defaultSinkOnly.load()) dev = nullptr;  // the server's default
  const uint32_t target = g_targetBytes.load();
  if (dir != PA_STREAM_PLAYBACK || target == 0 || std::getenv("PULSE_LATENCY_MSEC") != nullptr) {
    static const auto real = Real<SimpleNew>("pa_simple_new");
    if (real == nullptr) {
      Fail(error, PA_ERR_NOTSUPPORTED);
      return nullptr;
    }
    return real(server, name, dir, dev, streamName, ss, map, attr, error);
  }
  Shaped* h = Open(server, name, dev, streamName, ss, map, error);
  if (h == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(ListLock());
  List().push_back(h);
  return reinterpret_cast<pa_simple*>(h);
}

int pa_simple_write(pa_simple* s, const void* data, size_t bytes, int* error) {
  Shaped* h = Find(s);
  if (h == nullptr) {
    static const auto real = Real<SimpleWrite>("pa_simple_write");
    return real != nullptr ? real(s, data, bytes, error) : Fail(error, PA_ERR_NOTSUPPORTED);
  }
  // The output is being closed: what is handed over now would never be played.
  if (g_aborting.load()) return 0;
  const auto* in = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    const size_t n = std::min(bytes, h->held.size() - h->used);
    std::memcpy(h->held.data() + h->used, in, n);
    h->used += n;
    h->given += static_cast<int64_t>(n);
    in += n;
    bytes -= n;
    if (h->used < h->held.size()) continue;
    pa_threaded_mainloop_lock(h->loop);
    const size_t block = h->used;
    h->used = 0;
    int code = PA_OK;
    bool ok = !h->failed && WriteLocked(*h, h->held.data(), block, &code);
    if (ok) Pace(*h);
    if (!ok) FailedWrite(*h, h->failed ? PA_ERR_CONNECTIONTERMINATED : code, error);
    pa_threaded_mainloop_unlock(h->loop);
    if (!ok) return -1;
  }
  return 0;
}

int pa_simple_drain(pa_simple* s, int* error) {
  Shaped* h = Find(s);
  if (h == nullptr) {
    static const auto real = Real<SimpleSync>("pa_simple_drain");
    return real != nullptr ? real(s, error) : Fail(error, PA_ERR_NOTSUPPORTED);
  }
  pa_threaded_mainloop_lock(h->loop);
  const size_t block = h->used;
  h->used = 0;
  h->rewindRequested = false;  // what is held is played out, not dropped
  bool ok = !h->failed && WriteLocked(*h, h->held.data(), block, error);
  if (h->failed) Fail(error, PA_ERR_CONNECTIONTERMINATED);
  pa_operation* op = ok ? pa_stream_drain(h->stream, OnDone, h) : nullptr;
  if (ok && op == nullptr) {
    Fail(error, h->Error());
    ok = false;
  }
  const pa_usec_t giveUp = pa_rtclock_now() + h->target + kServerDeadlineUsec;
  while (op != nullptr && pa_operation_get_state(op) == PA_OPERATION_RUNNING && h->Good()) {
    if (!h->WaitUntil(giveUp)) {
      Fail(error, Shaped::GaveUp());
      ok = false;
      break;
    }
  }
  if (op != nullptr) pa_operation_unref(op);
  if (ok) WaitPlayedOut(*h);
  pa_threaded_mainloop_unlock(h->loop);
  return ok ? 0 : -1;
}

int pa_simple_flush(pa_simple* s, int* error) {
  Shaped* h = Find(s);
  if (h == nullptr) {
    static const auto real = Real<SimpleSync>("pa_simple_flush");
    return real != nullptr ? real(s, error) : Fail(error, PA_ERR_NOTSUPPORTED);
  }
  pa_threaded_mainloop_lock(h->loop);
  h->used = 0;
  h->rewindable = false;
  h->rewindRequested = false;
  // Nothing is asked of a server that failed, or while the output is being closed.
  pa_operation* op = h->Good() && !h->failed && !g_aborting.load() ? pa_stream_flush(h->stream, OnDone, h) : nullptr;
  bool ok = op != nullptr;
  if (!ok) Fail(error, h->failed || g_aborting.load() ? PA_ERR_KILLED : h->Error());
  const pa_usec_t giveUp = pa_rtclock_now() + kServerDeadlineUsec;
  while (op != nullptr && pa_operation_get_state(op) == PA_OPERATION_RUNNING && h->Good()) {
    if (!h->WaitUntil(giveUp)) {
      Fail(error, Shaped::GaveUp());
      ok = false;
      break;
    }
  }
  if (op != nullptr) pa_operation_unref(op);
  if (ok) WaitPlayedOut(*h);
  pa_threaded_mainloop_unlock(h->loop);
  return ok ? 0 : -1;
}

pa_usec_t pa_simple_get_latency(pa_simple* s, int* error) {
  Shaped* h = Find(s);
  if (h == nullptr) {
    static const auto real = Real<SimpleLatency>("pa_simple_get_latency");
    return real != nullptr ? real(s, error) : (Fail(error, PA_ERR_NOTSUPPORTED), static_cast<pa_usec_t>(-1));
  }
  pa_threaded_mainloop_lock(h->loop);
  pa_usec_t usec = 0;
  bool ok = true;
  const pa_usec_t giveUp = pa_rtclock_now() + kServerDeadlineUsec;
  while (!Latency(*h, &usec)) {
    if (h->failed || !h->Good() || pa_context_errno(h->context) != PA_ERR_NODATA || !h->WaitUntil(giveUp)) {
      ok = false;
      break;
    }
  }
  if (!ok) Fail(error, h->Error());
  pa_threaded_mainloop_unlock(h->loop);
  return ok ? usec + pa_bytes_to_usec(h->used, &h->spec) : static_cast<pa_usec_t>(-1);
}

void pa_simple_free(pa_simple* s) {
  bool ours = false;
  {
    std::lock_guard<std::mutex> lock(ListLock());
    auto& list = List();
    const auto it = std::find(list.begin(), list.end(), reinterpret_cast<Shaped*>(s));
    if (it != list.end()) {
      list.erase(it);
      ours = true;
    }
  }
  if (ours) {
    Destroy(reinterpret_cast<Shaped*>(s));
    return;
  }
  static const auto real = Real<SimpleFree>("pa_simple_free");
  if (real != nullptr) real(s);
}

}  // extern "C"
