// The mix pass every output driver runs once per period, and the one-shot capture of a mixed
// period. Output: interleaved stereo 32-bit float frames at 44100 Hz.
//
// Threads: MixAllChannels runs on the driver's period thread (the device callback, or the
// caller of RenderDriver::Render); Mv_CaptureMix on the application thread. Neither allocates;
// the mix pass frees nothing (reaped channels go to the reclaim queue), and never waits for the
// application's capture.
#pragma once

#include <cstdint>

// 1. zero the frames * 2 floats of out; 2. under the registry lock, hand released channels that
// no longer play to the reclaim queue, then Mix every registered channel in registration order
// (each first moved back by what the output dropped, see Mv_MoveChannelsBack) and take the
// capture request; 3. master stage: each sample times the master volume in double precision,
// clipped to -1..1 (NaN becomes 0); 4. keep the period for the application (period_history.h)
// and serve an armed capture (see Mv_CaptureMix).
// frames <= 0 only reaps (out may then be null).
void MixAllChannels(float* out, int32_t frames);

// Frames mixed so far by passes with frames > 0: the mix-pass frame count that the period
// history and the output's position are told in. Any thread.
int64_t Mv_MixedFrames();
// The output dropped the last `frames` frames it was given before they were heard: the next mix
// pass moves every channel back by that many (IMvChannel::MoveBack), so that it mixes them again
// as they are now meant to sound. Amounts asked for before that pass add up. Any thread.
void Mv_MoveChannelsBack(int64_t frames);

// The capture of mixed periods for the application (its level display). Each call copies the
// latest period the mix pass captured (its first min(frames, captured) frames; nothing while
// none was captured yet) to destination before it returns, and arms the next capture: the next
// mix pass copies the first min(frames, its period, kMaxCaptureFrames) frames of its output
// (frames taken as unsigned) into an engine-owned buffer and publishes them. A null destination
// cancels a pending request and copies nothing. Answers the frames copied.
//
// The hand-over is a triple buffer switched by atomic exchanges: a block is only published
// whole, the reader always gets one whole block, and neither side waits for the other.
// Application threads only (callers are serialised among themselves). API for programs that
// embed the engine (CaptureMixOutput); mvplayer's level display reads the period history
// instead (CaptureHeardMix), which follows what is being heard.
inline constexpr int32_t kMaxCaptureFrames = 4096;
int32_t Mv_CaptureMix(float* destination, int32_t frames);
