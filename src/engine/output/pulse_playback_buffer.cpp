#include "pulse_playback_buffer.h"

#include <dlfcn.h>
#include <pulse/simple.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<uint32_t> g_targetBytes{0};
std::atomic<uint32_t> g_requestBytes{0};

using SimpleNew = pa_simple* (*)(const char*, const char*, pa_stream_direction_t, const char*, const char*,
                                 const pa_sample_spec*, const pa_channel_map*, const pa_buffer_attr*, int*);

}  // namespace

void SetPulsePlaybackBuffer(uint32_t targetBytes, uint32_t requestBytes) {
  g_requestBytes.store(requestBytes);
  g_targetBytes.store(targetBytes);
}

// Defined in the program, this takes the place of libpulse-simple's function for every caller
// in the process (RtAudio among them) and passes each call on to the library's own.
extern "C" pa_simple* pa_simple_new(const char* server, const char* name, pa_stream_direction_t dir,
                                    const char* dev, const char* streamName, const pa_sample_spec* ss,
                                    const pa_channel_map* map, const pa_buffer_attr* attr, int* error) {
  static const auto real = reinterpret_cast<SimpleNew>(dlsym(RTLD_NEXT, "pa_simple_new"));
  if (real == nullptr) {
    if (error != nullptr) *error = PA_ERR_NOTSUPPORTED;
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
  return real(server, name, dir, dev, streamName, ss, map, &shaped, error);
}
