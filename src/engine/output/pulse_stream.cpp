#include "engine/output/pulse_stream.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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
// What the last probe heard (PulseServerProbe).
std::atomic<PulseServerReply> g_lastReply{PulseServerReply::Absent};

// No sound server needs this long to answer anything, unless it is stalled.
constexpr pa_usec_t kServerDeadlineUsec = 2 * PA_USEC_PER_SEC;
// How long a write to a failed stream sleeps before it answers the error again: the producer
// calls again at once, and must not spin while the stream is reopened.
constexpr pa_usec_t kFailedSleepUsec = PA_USEC_PER_SEC;

// How far past the frame being heard a rewind starts writing again: the time the producer needs
// to mix the first short block anew. Measured at each rewind (twice that, plus 2 ms), within
// these bounds; the sink rewinds what it already took of the dropped frames, so that a change is
// heard after this margin and not after the sink's own buffer.
constexpr pa_usec_t kRewindMarginFirstUsec = 8000;
constexpr pa_usec_t kRewindMarginMinUsec = 5000;
constexpr pa_usec_t kRewindMarginMaxUsec = 40000;
// What the server is asked to keep in the sink's own buffer (see Open).
constexpr pa_usec_t kSinkLatencyUsec = 10000;
// A jump's rewind starts this close to the frame being heard.
constexpr pa_usec_t kJumpMarginUsec = 0;

// Where, in the frames handed to WritePulseStream, the data written from server index `index`
// on came from. A rewind starts a new segment; older ones still describe what is played until
// the new data is reached.
struct Segment {
  int64_t index = 0;  // bytes, the stream's write index
  int64_t given = 0;  // bytes handed over before the segment's first byte
};

// What other threads may know of a stream, published by the thread that runs it.
struct Published {
  bool known = false;       // the server has said where it plays
  pa_usec_t played = 0;     // the stream's clock ...
  pa_usec_t stamp = 0;      // ... at this pa_rtclock_now() time
  bool running = false;     // and whether it was running then
  int64_t written = 0;      // the stream's write index, bytes
  Segment segments[4];
  int segmentCount = 1;
};

// A shaped playback stream: a libpulse stream behind a PulseStream pointer.
//
// Its mainloop has no thread of its own: the thread inside a WritePulseStream or DrainPulseStream call
// runs it, only while it waits for the server; those calls come from one thread at a time. Between refills the
// writing thread sleeps without listening to the server at all, and takes in what the server
// said when it wakes: one wake-up a refill, for the whole stream. Other threads never touch the
// libpulse objects; they ask for a rewind, abort, or read what was published.
struct Shaped {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  pa_sample_spec spec{};
  size_t frameBytes = 1;
  pa_usec_t target = 0;      // fill up to about this latency ...
  pa_usec_t lowWater = 0;    // ... again once it fell to this
  pa_usec_t writeTime = 0;   // one refill's write block
  std::vector<uint8_t> held; // a refill's worth
  size_t used = 0;
  size_t shortBlock = 0;     // what is written at once after a start or a rewind ...
  bool hurry = true;         // ... that is, now
  int64_t written = 0;       // the stream's write index, bytes
  int64_t given = 0;         // bytes handed to WritePulseStream
  bool seekNext = false;     // the next write goes to `written` (after a rewind)
  bool failed = false;       // the server is gone or stalled: writes only sleep and fail
  pa_usec_t rewindMargin = kRewindMarginFirstUsec;
  pa_usec_t rewoundAt = 0;   // when the last rewind was made, until its first block is written
  bool clockAsked = false;   // the server said where it plays since the producer last slept
  // Where the server said the stream plays, when it said so (pa_rtclock_now()), and whether it
  // was running then; the clock runs on from there (Played). Not libpulse's interpolation: fed
  // once a refill, its smoothing takes seconds to settle.
  struct {
    bool known = false;
    pa_usec_t played = 0;
    pa_usec_t stamp = 0;
    bool running = false;
  } clock;
  Segment segments[4];
  int segmentCount = 1;

  std::atomic<bool> rewindable{true};
  std::atomic<bool> rewindRequested{false};
  std::atomic<bool> jumpRequested{false};

  std::mutex publishMutex;
  Published published;

  // Sleeps between refills happen on a condition of their own; Nudge ends them, and any wait
  // for the server.
  std::mutex wakeMutex;
  std::condition_variable wakeCondition;
  bool woken = false;

  // Runs the mainloop once: waits for the server (or a nudge) until `until` (pa_rtclock_now()
  // time) and dispatches what came. False, without waiting, once that time has passed or the
  // output is being closed. Callers test their condition again after every call.
  bool WaitUntil(pa_usec_t until) {
    const pa_usec_t now = pa_rtclock_now();
    if (g_aborting.load() || now >= until) return false;
    const pa_usec_t left = std::min<pa_usec_t>(until - now, kServerDeadlineUsec);
    if (pa_mainloop_prepare(loop, static_cast<int>(left)) < 0 || pa_mainloop_poll(loop) < 0) return false;
    pa_mainloop_dispatch(loop);
    return true;
  }
  // Dispatches what the server said meanwhile, without waiting.
  void TakeIn() {
    while (pa_mainloop_iterate(loop, 0, nullptr) > 0) {
    }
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

Shaped* Find(PulseStream* s) {
  std::lock_guard<std::mutex> lock(ListLock());
  for (Shaped* h : List())
    if (reinterpret_cast<PulseStream*>(h) == s) return h;
  return nullptr;
}

int Fail(int* error, int code) {
  if (error != nullptr) *error = code;
  return -1;
}

// Any thread, under ListLock (which keeps `h` alive): ends the stream's sleep or wait at once.
void Nudge(Shaped* h) {
  {
    std::lock_guard<std::mutex> lock(h->wakeMutex);
    h->woken = true;
  }
  h->wakeCondition.notify_all();
  pa_mainloop_wakeup(h->loop);
}

// Sleeps for `usec` without listening to the server, or until nudged; false at once once
// `giveUp` has passed or while aborting.
bool SleepFor(Shaped& h, pa_usec_t usec, pa_usec_t giveUp) {
  const pa_usec_t now = pa_rtclock_now();
  if (g_aborting.load() || now >= giveUp) return false;
  usec = std::min(usec, giveUp - now);
  std::unique_lock<std::mutex> lock(h.wakeMutex);
  h.wakeCondition.wait_for(lock, std::chrono::microseconds(usec), [&h] { return h.woken || g_aborting.load(); });
  h.woken = false;
  return true;
}

void Destroy(Shaped* h) {
  if (h->stream) {
    pa_stream_disconnect(h->stream);
    pa_stream_unref(h->stream);
  }
  if (h->context) {
    pa_context_disconnect(h->context);
    pa_context_unref(h->context);
  }
  if (h->loop) pa_mainloop_free(h->loop);
  delete h;
}

void Unlist(std::vector<Shaped*>& list, Shaped* h) {
  std::lock_guard<std::mutex> lock(ListLock());
  list.erase(std::remove(list.begin(), list.end(), h), list.end());
}

// Connects a new Shaped's context to `server` within the deadline, listed as being opened
// meanwhile; PA_OK or the error.
int Connect(Shaped* h, const char* server, const char* name, pa_context_flags_t flags, pa_usec_t giveUp) {
  h->loop = pa_mainloop_new();
  if (h->loop == nullptr || (h->context = pa_context_new(pa_mainloop_get_api(h->loop), name)) == nullptr)
    return PA_ERR_INTERNAL;
  if (pa_context_connect(h->context, server, flags, nullptr) < 0) return pa_context_errno(h->context);
  {
    std::lock_guard<std::mutex> lock(ListLock());
    Opening().push_back(h);
  }
  // A stalled server accepts the connection and then answers nothing.
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(h->context);
    if (state == PA_CONTEXT_READY) return PA_OK;
    if (!PA_CONTEXT_IS_GOOD(state)) return pa_context_errno(h->context);
    if (!h->WaitUntil(giveUp)) return Shaped::GaveUp();
  }
}

// Connects a playback stream with our buffer attributes, within the server's deadline.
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
  const auto frame = static_cast<uint32_t>(h->frameBytes);
  const uint32_t block = std::max<uint32_t>(g_writeBytes.load(), frame);
  // A refill is written in one block; only the first block after a start or a rewind is
  // short, to be heard sooner.
  const uint32_t refill = std::max(request, block) / frame * frame;
  h->target = pa_bytes_to_usec(target, ss);
  h->lowWater = pa_bytes_to_usec(target - request, ss);
  h->writeTime = pa_bytes_to_usec(refill, ss);
  h->held.resize(refill);
  h->shortBlock = block;

  const pa_usec_t giveUp = pa_rtclock_now() + kServerDeadlineUsec;
  int code = Connect(h, server, name, PA_CONTEXT_NOFLAGS, giveUp);
  if (code == PA_OK) {
    h->stream = pa_stream_new(h->context, streamName, ss, map);
    if (h->stream == nullptr) code = pa_context_errno(h->context);
  }
  if (code == PA_OK) {
    // Room for the whole target plus one refill, so that a write never waits for the server;
    // playback starts (and restarts after an underrun) once one short block is there. The
    // pacing below decides when to write, so the request size only sets what the server makes
    // of the latency asked for: it keeps (tlength - 2 * minreq) / 2 of it in the sink. That is
    // kSinkLatencyUsec: a sink kept at its least (half a millisecond for a null sink) wakes the
    // server thousands of times a second, costing it ten times what the player costs; a sink
    // that holds more delays every rewind but a seek's by that much.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = target + request;
    attr.prebuf = block;
    const auto sinkBytes = static_cast<uint32_t>(pa_usec_to_bytes(kSinkLatencyUsec, ss));
    attr.minreq = (attr.tlength - std::min(attr.tlength, 2 * sinkBytes)) / 2 / frame * frame;
    attr.fragsize = static_cast<uint32_t>(-1);
    // No automatic timing updates: the producer asks once a refill (Pace), and runs the clock on
    // in between (Played).
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(h->stream, dev, &attr, flags, nullptr, nullptr) < 0) code = pa_context_errno(h->context);
  }
  while (code == PA_OK) {
    const pa_stream_state_t state = pa_stream_get_state(h->stream);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) code = pa_context_errno(h->context);
    else if (!h->WaitUntil(giveUp)) code = Shaped::GaveUp();
  }
  Unlist(Opening(), h);
  if (code != PA_OK) {
    Fail(error, code);
    Destroy(h);
    return nullptr;
  }
  return h;
}

// Whether the default server completes a connection within the deadline (a stalled one takes
// the connection and answers nothing); absent at once when the output is being closed.
PulseServerReply ServerAnswers(pa_usec_t deadlineUsec) {
  auto* h = new Shaped;
  const int code = Connect(h, nullptr, "probe", PA_CONTEXT_NOAUTOSPAWN, pa_rtclock_now() + deadlineUsec);
  Unlist(Opening(), h);
  Destroy(h);
  if (code == PA_OK) return PulseServerReply::Answers;
  return code == PA_ERR_TIMEOUT ? PulseServerReply::Stalled : PulseServerReply::Absent;
}

// Where the stream plays now, by the server's last word; false before it said anything.
bool Played(const Shaped& h, pa_usec_t* usec) {
  if (!h.clock.known) return false;
  const pa_usec_t now = pa_rtclock_now();
  *usec = h.clock.played + (h.clock.running && now > h.clock.stamp ? now - h.clock.stamp : 0);
  return true;
}

// Tells other threads where the stream plays and what was written.
void Publish(Shaped& h) {
  Published p;
  p.known = h.clock.known;
  p.played = h.clock.played;
  p.stamp = h.clock.stamp;
  p.running = h.clock.running;
  p.written = h.written;
  std::copy(h.segments, h.segments + h.segmentCount, p.segments);
  p.segmentCount = h.segmentCount;
  std::lock_guard<std::mutex> lock(h.publishMutex);
  h.published = p;
}

// How long until the last frame written is played; false while the server has not said where
// it plays. Counted from our own write index: the library's latency needs a timing update after
// each rewind to be right again.
bool Latency(Shaped& h, pa_usec_t* usec) {
  pa_usec_t played = 0;
  if (!Played(h, &played)) return false;
  const pa_usec_t end = pa_bytes_to_usec(static_cast<uint64_t>(h.written), &h.spec);
  *usec = end > played ? end - played : 0;
  return true;
}

// Drops what is held and what is queued past the frame the sink takes next plus the margin,
// and tells the handler how much that was, with `unwritten` bytes of a write in progress.
void Rewind(Shaped& h, size_t unwritten = 0) {
  h.rewindRequested.store(false);
  int64_t dropped = static_cast<int64_t>(h.used + unwritten);
  h.used = 0;
  h.hurry = true;
  const bool jump = h.jumpRequested.exchange(false);
  pa_usec_t played = 0;
  const pa_timing_info* timing = pa_stream_get_timing_info(h.stream);
  if (h.rewindable.load() && timing != nullptr && Played(h, &played)) {
    const pa_usec_t resume = played + (jump ? kJumpMarginUsec : timing->sink_usec + h.rewindMargin);
    h.rewoundAt = pa_rtclock_now();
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
  Publish(h);
  if (PulseRewindHandler handler = g_rewindHandler.load()) handler(dropped / static_cast<int64_t>(h.frameBytes));
}

// Writes `bytes` of data, waiting for room when the server has none. Answers false on a stream
// error, or when the server has not made room within the deadline; a rewind requested
// meanwhile drops the data instead.
bool WriteData(Shaped& h, const uint8_t* data, size_t bytes, int* error) {
  const auto failed = [&] {
    Fail(error, h.Error());
    return false;
  };
  const pa_usec_t giveUp = pa_rtclock_now() + kServerDeadlineUsec;
  h.TakeIn();
  while (bytes > 0) {
    if (h.rewindRequested.load()) {
      Rewind(h, bytes);
      return true;
    }
    if (!h.Good()) return failed();
    const size_t room = pa_stream_writable_size(h.stream);
    if (room == static_cast<size_t>(-1)) return failed();
    const size_t n = std::min(room, bytes) / h.frameBytes * h.frameBytes;
    if (n == 0) {
      if (h.WaitUntil(giveUp)) continue;
      Fail(error, Shaped::GaveUp());
      return false;
    }
    const int64_t offset = h.seekNext ? h.written : 0;
    const pa_seek_mode_t mode = h.seekNext ? PA_SEEK_ABSOLUTE : PA_SEEK_RELATIVE;
    if (pa_stream_write(h.stream, data, n, nullptr, offset, mode) < 0) return failed();
    h.seekNext = false;
    h.written += static_cast<int64_t>(n);
    data += n;
    bytes -= n;
  }
  h.TakeIn();  // sends it
  return true;
}

// Asks where the server plays and waits for the answer: taken in at once, the answer's transport
// time is right. False when the wait gave up, a rewind is asked for, or the stream failed.
bool AwaitTiming(Shaped& h, pa_usec_t giveUp) {
  pa_operation* op = pa_stream_update_timing_info(h.stream, nullptr, nullptr);
  if (op == nullptr) return false;
  bool waited = true;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && h.Good() && !h.rewindRequested.load() && waited)
    waited = h.WaitUntil(giveUp);
  const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_unref(op);
  pa_usec_t played = 0;
  const pa_timing_info* timing = done ? pa_stream_get_timing_info(h.stream) : nullptr;
  if (timing != nullptr && pa_stream_get_time(h.stream, &played) >= 0) {
    h.clock.known = true;
    h.clock.played = played;
    h.clock.stamp = pa_rtclock_now();
    h.clock.running = timing->playing != 0;
  }
  return done;
}

// After a write block: returns at once while the queue is short of its target, otherwise
// sleeps until it has fallen to the low-water mark, or a rewind is asked for. The clock is asked
// for on waking (once a refill): without automatic timing updates, the interpolated clock
// stops where the last answer left it, and a stream that was not running then (at its start,
// after an underrun) would seem never to play. A clock that stopped (a stalled server) ends it
// after the server's deadline.
void Pace(Shaped& h) {
  const pa_usec_t giveUp = pa_rtclock_now() + kServerDeadlineUsec;
  bool published = false;
  for (;;) {
    if (h.rewindRequested.load()) {
      Rewind(h);
      break;
    }
    if (!h.Good()) break;
    if (!h.clockAsked) {
      if (!AwaitTiming(h, giveUp) && !h.rewindRequested.load()) break;
      h.clockAsked = true;
      Publish(h);
      published = true;
      continue;
    }
    pa_usec_t queued = 0;
    if (!Latency(h, &queued)) break;
    // Short blocks until the low-water mark is queued again, so that the first frames after a
    // start or a rewind do not wait for a whole refill to be mixed.
    h.hurry = queued < h.lowWater;
    if (queued + h.writeTime / 2 < h.target || queued <= h.lowWater) break;
    if (!published) Publish(h);  // what was written
    published = true;
    // A clock that did not run when asked (the stream was starting) is asked again soon.
    const pa_usec_t sleep = h.clock.running ? queued - h.lowWater : std::min(queued - h.lowWater, h.writeTime / 8);
    if (!SleepFor(h, sleep, giveUp)) break;
    h.TakeIn();
    h.clockAsked = false;
  }
}

// Waits until the server's clock has passed the last frame written. The server answers a drain
// once the stream's queue is empty, that is once its last frames went to the sink, not once
// they were played: the sink still holds up to its own latency of them (some 10 ms on a null
// sink), and a stream disconnected then takes them along (the sink rewinds them). Bounded by
// that latency, with room for a late timer.
void WaitPlayedOut(Shaped& h) {
  const pa_usec_t end = pa_bytes_to_usec(static_cast<uint64_t>(std::max<int64_t>(h.written, 0)), &h.spec);
  const pa_usec_t giveUp = pa_rtclock_now() + h.target + 200000;
  while (h.Good() && pa_rtclock_now() < giveUp) {
    // A fresh timing report: the clock stops at the underrun that a drain ends in.
    if (!AwaitTiming(h, giveUp)) break;
    pa_usec_t played = 0;
    if (!Played(h, &played) || played >= end) break;
    if (!SleepFor(h, (end - played) + 1000, giveUp)) break;
    h.TakeIn();
  }
}

// Waits for an operation to end, within the deadline (and `extra`); false when it did not.
bool Await(Shaped& h, pa_operation* op, pa_usec_t extra, int* error) {
  const pa_usec_t giveUp = pa_rtclock_now() + extra + kServerDeadlineUsec;
  bool ok = true;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && h.Good()) {
    if (!h.WaitUntil(giveUp)) {
      Fail(error, Shaped::GaveUp());
      ok = false;
      break;
    }
  }
  pa_operation_unref(op);
  return ok;
}

// The stream failed under WritePulseStream: says so once, unless the output is being closed, and
// from then on every write only sleeps and fails, so that the producer does not spin while the
// stream is replaced.
int FailedWrite(Shaped& h, int code, int* error) {
  const bool report = !h.failed && !g_aborting.load();
  h.failed = true;
  if (report) {
    if (PulseFailureHandler handler = g_failureHandler.load()) handler(code == PA_ERR_TIMEOUT);
  }
  SleepFor(h, kFailedSleepUsec, pa_rtclock_now() + kFailedSleepUsec);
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
  for (auto* list : {&List(), &Opening()})
    for (Shaped* h : *list) Nudge(h);
}

void ResumePulsePlayback() { g_aborting.store(false); }

PulseServerReply PulseServerProbe(int deadlineMs) {
  const PulseServerReply reply = ServerAnswers(static_cast<pa_usec_t>(std::max(deadlineMs, 0)) * PA_USEC_PER_MSEC);
  g_lastReply.store(reply);
  return reply;
}
PulseServerReply LastPulseServerReply() { return g_lastReply.load(); }

bool RequestPulsePlaybackRewind(bool jump) {
  std::lock_guard<std::mutex> lock(ListLock());
  bool any = false;
  for (Shaped* h : List()) {
    if (h->rewindable.load()) {
      if (jump) h->jumpRequested.store(true);
      h->rewindRequested.store(true);
      any = true;
      Nudge(h);
    }
  }
  return any;
}

bool PulsePlaybackShaped() {
  std::lock_guard<std::mutex> lock(ListLock());
  return !List().empty();
}

bool PulsePlaybackHeardFrame(int64_t* frame, bool confirmed) {
  std::lock_guard<std::mutex> lock(ListLock());
  if (List().empty()) return false;
  Shaped& h = *List().front();
  Published p;
  {
    std::lock_guard<std::mutex> published(h.publishMutex);
    p = h.published;
  }
  if (!p.known) return false;
  // The clock runs on from where it was published, up to the last frame written.
  const pa_usec_t now = pa_rtclock_now();
  const pa_usec_t played = p.played + (!confirmed && p.running && now > p.stamp ? now - p.stamp : 0);
  const auto index = std::min(static_cast<int64_t>(pa_usec_to_bytes(played, &h.spec)), p.written);
  const Segment* s = p.segments;
  for (int i = p.segmentCount - 1; i > 0; --i) {
    if (p.segments[i].index <= index) {
      s = &p.segments[i];
      break;
    }
  }
  *frame = (s->given + std::max<int64_t>(index - s->index, 0)) / static_cast<int64_t>(h.frameBytes);
  return true;
}

PulseStream* OpenPulseStream(const char* appName, const char* streamName, uint32_t rateHz, uint32_t channels,
                             int* error) {
  if (g_targetBytes.load() == 0) {
    Fail(error, PA_ERR_INVALID);
    return nullptr;
  }
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rateHz, static_cast<uint8_t>(channels)};
  // The server's default sink: a stream that names none follows the default when it moves.
  Shaped* h = Open(nullptr, appName, nullptr, streamName, &spec, nullptr, error);
  if (h == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(ListLock());
  List().push_back(h);
  return reinterpret_cast<PulseStream*>(h);
}

int WritePulseStream(PulseStream* s, const void* data, size_t bytes, int* error) {
  Shaped* h = Find(s);
  if (h == nullptr) return Fail(error, PA_ERR_INVALID);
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
    if (h->used < (h->hurry ? std::min(h->shortBlock, h->held.size()) : h->held.size())) continue;
    const size_t block = h->used;
    h->used = 0;
    if (h->rewoundAt != 0) {
      // What mixing the first block anew took sets the next rewind's margin.
      const pa_usec_t took = pa_rtclock_now() - h->rewoundAt;
      h->rewindMargin = std::clamp<pa_usec_t>(2 * took + 2000, kRewindMarginMinUsec, kRewindMarginMaxUsec);
      h->rewoundAt = 0;
    }
    int code = PA_OK;
    const bool ok = !h->failed && WriteData(*h, h->held.data(), block, &code);
    if (ok) Pace(*h);
    if (!ok) {
      FailedWrite(*h, h->failed ? PA_ERR_CONNECTIONTERMINATED : code, error);
      return -1;
    }
  }
  return 0;
}

int DrainPulseStream(PulseStream* s, int* error) {
  Shaped* h = Find(s);
  if (h == nullptr) return Fail(error, PA_ERR_INVALID);
  const size_t block = h->used;
  h->used = 0;
  h->rewindRequested.store(false);  // what is held is played out, not dropped
  h->jumpRequested.store(false);
  bool ok = !h->failed && WriteData(*h, h->held.data(), block, error);
  if (h->failed) Fail(error, PA_ERR_CONNECTIONTERMINATED);
  pa_operation* op = ok ? pa_stream_drain(h->stream, nullptr, nullptr) : nullptr;
  if (ok && op == nullptr) {
    Fail(error, h->Error());
    ok = false;
  }
  if (op != nullptr) ok = Await(*h, op, h->target, error);
  if (ok) WaitPlayedOut(*h);
  return ok ? 0 : -1;
}

void ClosePulseStream(PulseStream* s) {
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
  if (ours) Destroy(reinterpret_cast<Shaped*>(s));
}
