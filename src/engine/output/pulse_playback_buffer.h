// The PulseAudio server buffer behind RtAudio's output stream.
//
// RtAudio's PulseAudio backend turns "3 buffers of 1024 frames" into a 70 ms server buffer and
// leaves the request size to the server, which picks 20 ms: shorter than one period, so the
// client's threads wake several times for every period, and each period written wakes them
// again. That wake-up traffic is most of what playback costs. SetPulsePlaybackBuffer asks, for
// the playback streams RtAudio opens from then on, for a server buffer of `targetBytes`
// refilled in requests of `requestBytes`, and passes the periods on `writeBytes` at a time, so
// one wake-up carries several periods.
//
// It works by wrapping pa_simple_new, pa_simple_write, pa_simple_drain, pa_simple_flush and
// pa_simple_free, which is how RtAudio drives PulseAudio; with another host API it has no
// effect. Draining first writes what is held; flushing and freeing drop it. A user's
// PULSE_LATENCY_MSEC still wins (the stream is then left entirely to PulseAudio). 0 for
// `targetBytes` leaves PulseAudio's defaults alone.
#pragma once

#include <cstdint>

void SetPulsePlaybackBuffer(uint32_t targetBytes, uint32_t requestBytes, uint32_t writeBytes);
