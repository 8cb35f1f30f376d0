// The PulseAudio server buffer behind RtAudio's output stream, and the rewinds that keep a deep
// buffer from delaying what the user changes.
//
// RtAudio's PulseAudio backend turns "3 buffers of 1024 frames" into a 70 ms server buffer and
// leaves the request size to the server, which picks 20 ms: shorter than one period, so the
// client's threads wake several times for every period, and each period written wakes them
// again. That wake-up traffic is most of what playback costs. SetPulsePlaybackBuffer makes the
// playback streams RtAudio opens from then on keep about `targetBytes` queued, refilled
// `requestBytes` at a time in one write; after a start or a rewind, blocks of `writeBytes` go
// out until the queue is back at its low-water mark. The stream's mainloop has no thread of its
// own: the writing thread runs it while it waits for the server, sleeps between refills without
// listening to the server, and asks once a refill where the server plays.
//
// A deep queue would make every change heard late, so the queue can be rewound, as the server
// rewinds its own sinks: RequestPulsePlaybackRewind wakes the writing thread, which drops
// everything queued past the point being played now (plus the sink's own buffer and the time it
// needs to mix anew), and tells the rewind handler how many frames it dropped; the next periods it is handed
// are written over the dropped ones, with no gap in the stream.
//
// It works by providing pa_simple_new, pa_simple_write, pa_simple_drain, pa_simple_flush,
// pa_simple_get_latency and pa_simple_free, which is how RtAudio drives PulseAudio: a shaped
// playback stream is our own libpulse stream, every other stream goes to libpulse-simple. With
// another host API none of this has any effect. A user's PULSE_LATENCY_MSEC still wins (the
// stream is then left entirely to PulseAudio, and cannot be rewound). 0 for `targetBytes`
// leaves PulseAudio's defaults alone.
#pragma once

#include <cstdint>

void SetPulsePlaybackBuffer(uint32_t targetBytes, uint32_t requestBytes, uint32_t writeBytes);

// Any thread. While on, every playback stream opened goes to the server's default sink,
// whatever sink the caller names: RtAudio names the sink of a device it told apart from the
// others by its description, and two sinks may share one (two identical headsets).
void SetPulseDefaultSinkOnly(bool on);

// Called on the writing thread, before it returns to the stream's producer, with the frames
// that were handed to pa_simple_write but will never be played. Null: none.
using PulseRewindHandler = void (*)(int64_t droppedFrames);
void SetPulseRewindHandler(PulseRewindHandler handler);

// Called on the writing thread, once per shaped playback stream, when its server is lost (the
// connection failed) or stalled (it made no room for a write within 2 s). From then on that
// stream's writes fail after sleeping a second each, so that the producer does not spin; the
// stream is to be closed and a new one opened. Null: none.
using PulseFailureHandler = void (*)(bool stalled);
void SetPulseFailureHandler(PulseFailureHandler handler);

// Every wait on the sound server ends after at most 2 s. Any thread: AbortPulsePlayback ends
// them at once, in streams open and being opened, and makes every later one give up at once,
// until ResumePulsePlayback; for closing a stream whatever the server does.
void AbortPulsePlayback();
void ResumePulsePlayback();
// Whether the default PulseAudio server completes a connection within 2 s (false at once while
// aborted). Any thread but a libpulse one.
bool PulseServerAnswers();
// The same, telling a server that takes the connection and then answers nothing (stalled)
// from one that is not there (absent: refused, no socket, or the output is being closed).
enum class PulseServerReply { Answers, Stalled, Absent };
PulseServerReply PulseServerProbe();

// Any thread. Asks every shaped playback stream to rewind at its writer's next step (at once
// when it waits for the server). False when no open stream can be rewound. A rewind for a
// `jump` (the new frames need not continue the old ones) starts writing at the frame being
// heard, over what the sink already took: the server has the sink take it again, and the jump
// is heard a few milliseconds later, at the cost of the new frames' first milliseconds (a
// null sink's monitor, which cannot take back what it passed on, misses more of them). Other
// rewinds start past the sink's buffer, so that the sound continues without a frame lost.
bool RequestPulsePlaybackRewind(bool jump = false);

// Any thread. Whether a shaped playback stream is open: the proof that RtAudio's calls reached
// the functions here (false under another host API, with PULSE_LATENCY_MSEC set, or when the
// library's own definitions were bound instead).
bool PulsePlaybackShaped();

// Any thread. Of the frames handed to the shaped playback stream's pa_simple_write since it was
// opened, the index of the one being played now. False when no shaped stream is open or the
// server has not said yet where it plays. `confirmed`: the one the server said it played when
// it last answered, without running its clock on since (a stalled server confirms nothing).
bool PulsePlaybackHeardFrame(int64_t* frame, bool confirmed = false);
