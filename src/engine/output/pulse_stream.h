// The PulseAudio playback stream behind the "MV PulseAudio" driver: a libpulse stream of our
// own whose server buffer is shaped for few wake-ups, and whose queue can be rewound so that a
// deep buffer does not delay what the user changes.
//
// A stream keeps about `targetBytes` queued (SetPulsePlaybackBuffer), refilled `requestBytes`
// at a time in one write; after a start or a rewind, blocks of `writeBytes` go out until the
// queue is back at its low-water mark. The stream's mainloop has no thread of its own: the
// writing thread runs it while it waits for the server, sleeps between refills without
// listening to the server, and asks once a refill where the server plays.
//
// A deep queue would make every change heard late, so the queue can be rewound, as the server
// rewinds its own sinks: RequestPulsePlaybackRewind wakes the writing thread, which drops
// everything queued past the point being played now (plus the sink's own buffer and the time it
// needs to mix anew), and tells the rewind handler how many frames it dropped; the next periods
// it is handed are written over the dropped ones, with no gap in the stream.
//
// Threads: one thread at a time opens, writes, drains and closes a stream (the driver's writing
// thread); the rest may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct PulseStream;

// The shape of streams opened from then on; 0 for `targetBytes` refuses to open any.
void SetPulsePlaybackBuffer(uint32_t targetBytes, uint32_t requestBytes, uint32_t writeBytes);

// Connects to the default server and opens a playback stream of 32-bit float frames on its
// default sink (following the default when it moves), within the server's deadline; null with
// *error set (a libpulse error code) when that failed.
PulseStream* OpenPulseStream(const char* appName, const char* streamName, uint32_t rateHz, uint32_t channels,
                             int* error);
// Hands `bytes` to the stream, writing them when a block is full and sleeping until the queue
// needs more; 0, or -1 with *error set once the stream failed (see SetPulseFailureHandler).
int WritePulseStream(PulseStream* stream, const void* data, size_t bytes, int* error);
// Writes what is held and waits until the server has played everything written; 0 or -1.
int DrainPulseStream(PulseStream* stream, int* error);
// Closes the stream and its connection; null does nothing.
void ClosePulseStream(PulseStream* stream);

// Called on the writing thread, before it returns to the stream's producer, with the frames
// that were handed to WritePulseStream but will never be played. Null: none.
using PulseRewindHandler = void (*)(int64_t droppedFrames);
void SetPulseRewindHandler(PulseRewindHandler handler);

// Called on the writing thread, once per stream, when its server is lost (the connection
// failed) or stalled (it made no room for a write within 2 s). From then on that stream's
// writes fail after sleeping a second each, so that the producer does not spin; the stream is
// to be closed and a new one opened. Null: none.
using PulseFailureHandler = void (*)(bool stalled);
void SetPulseFailureHandler(PulseFailureHandler handler);

// Every wait on the sound server ends after at most 2 s. AbortPulsePlayback ends them at once,
// in streams open and being opened, and makes every later one give up at once, until
// ResumePulsePlayback; for closing a stream whatever the server does.
void AbortPulsePlayback();
void ResumePulsePlayback();
// Whether the default PulseAudio server completes a connection within `deadlineMs`, telling a
// server that takes the connection and then answers nothing (stalled) from one that is not
// there (absent: refused, no socket, or the output is being closed: at once while aborted).
// Any thread but a libpulse one. LastPulseServerReply: what the last probe heard (absent
// before any), at once.
enum class PulseServerReply { Answers, Stalled, Absent };
PulseServerReply PulseServerProbe(int deadlineMs = 2000);
PulseServerReply LastPulseServerReply();

// Asks every open stream to rewind at its writer's next step (at once when it waits for the
// server). False when no open stream can be rewound. A rewind for a `jump` (the new frames
// need not continue the old ones) starts writing at the frame being heard, over what the sink
// already took: the server has the sink take it again, and the jump is heard a few
// milliseconds later, at the cost of the new frames' first milliseconds (a null sink's monitor,
// which cannot take back what it passed on, misses more of them). Other rewinds start past the
// sink's buffer, so that the sound continues without a frame lost.
bool RequestPulsePlaybackRewind(bool jump = false);

// Whether a stream is open.
bool PulsePlaybackShaped();

// Of the frames handed to the open stream since it was opened, the index of the one being
// played now. False when no stream is open or the server has not said yet where it plays.
// `confirmed`: the one the server said it played when it last answered, without running its
// clock on since (a stalled server confirms nothing).
bool PulsePlaybackHeardFrame(int64_t* frame, bool confirmed = false);
