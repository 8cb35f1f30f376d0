// The PulseAudio server buffer behind RtAudio's output stream.
//
// RtAudio's PulseAudio backend turns "3 buffers of 1024 frames" into a 70 ms server buffer and
// leaves the request size to the server, which picks 20 ms: shorter than one period, so the
// client's threads wake several times for every period they write, and that wake-up traffic is
// most of what playback costs. SetPulsePlaybackBuffer asks, for the playback streams RtAudio
// opens from then on, for a server buffer of `targetBytes` refilled in requests of
// `requestBytes`, so one wake-up carries several periods.
//
// It works by wrapping pa_simple_new, which is how RtAudio opens PulseAudio streams; with
// another host API it has no effect. A user's PULSE_LATENCY_MSEC still wins. 0 for
// `targetBytes` leaves PulseAudio's defaults alone.
#pragma once

#include <cstdint>

void SetPulsePlaybackBuffer(uint32_t targetBytes, uint32_t requestBytes);
