#include "engine/output/pulse_playback_buffer.h"

#include <dlfcn.h>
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

// What a shaped stream holds back until a whole write block is there. Only the thread that
// writes to the stream touches `held`; the list itself changes when a stream is made or freed,
// never while it is written to.
struct HeldWrites {
  pa_simple* stream = nullptr;
  std::vector<uint8_t> held;
  size_t used = 0;
};

std::mutex& ListLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<std::unique_ptr<HeldWrites>>& List() {
  static auto* list = new std::vector<std::unique_ptr<HeldWrites>>;
  return *list;
}

HeldWrites* Find(pa_simple* s) {
  std::lock_guard<std::mutex> lock(ListLock());
  for (auto& h : List())
    if (h->stream == s) return h.get();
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
using SimpleFree = void (*)(pa_simple*);

int WriteHeld(HeldWrites& h, int* error) {
  static const auto real = Real<SimpleWrite>("pa_simple_write");
  if (h.used == 0) return 0;
  const size_t n = h.used;
  h.used = 0;
  return real(h.stream, h.held.data(), n, error);
}

int NotSupported(int* error) {
  if (error != nullptr) *error = PA_ERR_NOTSUPPORTED;
  return -1;
}

}  // namespace

void SetPulsePlaybackBuffer(uint32_t targetBytes, uint32_t requestBytes, uint32_t writeBytes) {
  g_requestBytes.store(requestBytes);
  g_writeBytes.store(writeBytes);
  g_targetBytes.store(targetBytes);
}

// Defined in the program, these take the place of libpulse-simple's functions for every caller
// in the process (RtAudio among them) and pass each call on to the library's own.
extern "C" {

pa_simple* pa_simple_new(const char* server, const char* name, pa_stream_direction_t dir, const char* dev,
                         const char* streamName, const pa_sample_spec* ss, const pa_channel_map* map,
                         const pa_buffer_attr* attr, int* error) {
  static const auto real = Real<SimpleNew>("pa_simple_new");
  if (real == nullptr) {
    NotSupported(error);
    return nullptr;
  }
  const uint32_t target = g_targetBytes.load();
  if (dir != PA_STREAM_PLAYBACK || target == 0 || std::getenv("PULSE_LATENCY_MSEC") != nullptr) {
    return real(server, name, dir, dev, streamName, ss, map, attr, error);
  }
  pa_buffer_attr shaped{};
  shaped.maxlength = static_cast<uint32_t>(-1);
  shaped.tlength = target;
  shaped.prebuf = static_cast<uint32_t>(-1);
  shaped.minreq = g_requestBytes.load();
  shaped.fragsize = static_cast<uint32_t>(-1);  // recording only
  pa_simple* s = real(server, name, dir, dev, streamName, ss, map, &shaped, error);
  const uint32_t block = g_writeBytes.load();
  if (s != nullptr && block > 0) {
    auto h = std::make_unique<HeldWrites>();
    h->stream = s;
    h->held.resize(block);
    std::lock_guard<std::mutex> lock(ListLock());
    List().push_back(std::move(h));
  }
  return s;
}

int pa_simple_write(pa_simple* s, const void* data, size_t bytes, int* error) {
  static const auto real = Real<SimpleWrite>("pa_simple_write");
  if (real == nullptr) return NotSupported(error);
  HeldWrites* h = Find(s);
  if (h == nullptr) return real(s, data, bytes, error);
  const auto* in = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    const size_t n = std::min(bytes, h->held.size() - h->used);
    std::memcpy(h->held.data() + h->used, in, n);
    h->used += n;
    in += n;
    bytes -= n;
    if (h->used == h->held.size() && WriteHeld(*h, error) < 0) return -1;
  }
  return 0;
}

int pa_simple_drain(pa_simple* s, int* error) {
  static const auto real = Real<SimpleSync>("pa_simple_drain");
  if (real == nullptr) return NotSupported(error);
  if (HeldWrites* h = Find(s); h != nullptr && WriteHeld(*h, error) < 0) return -1;
  return real(s, error);
}

int pa_simple_flush(pa_simple* s, int* error) {
  static const auto real = Real<SimpleSync>("pa_simple_flush");
  if (real == nullptr) return NotSupported(error);
  if (HeldWrites* h = Find(s)) h->used = 0;
  return real(s, error);
}

void pa_simple_free(pa_simple* s) {
  static const auto real = Real<SimpleFree>("pa_simple_free");
  {
    std::lock_guard<std::mutex> lock(ListLock());
    auto& list = List();
    list.erase(std::remove_if(list.begin(), list.end(), [s](const auto& h) { return h->stream == s; }), list.end());
  }
  if (real != nullptr) real(s);
}

}  // extern "C"
