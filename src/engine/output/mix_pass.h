// The mix pass every output driver runs once per period, and the one-shot capture of a mixed
// period. Output: interleaved stereo 32-bit float frames at 44100 Hz.
//
// Threads: MixAllChannels runs on the driver's period thread (the device callback, or the
// caller of RenderDriver::Render); Mv_CaptureMix on the application thread. Neither allocates;
// the mix pass frees only reaped channels.
#pragma once

#include <cstdint>

// 1. zero the frames * 2 floats of out; 2. under the registry lock, free released channels that
// no longer play, then Mix every registered channel in registration order and take the capture
// request; 3. master stage: each sample times the master volume in double precision, clipped to
// -1..1 (NaN becomes 0); 4. serve the capture request taken in step 2.
// frames <= 0 only reaps (out may then be null).
void MixAllChannels(float* out, int32_t frames);

// Arms a capture (replacing one not yet served): the next mix pass copies min(frames, its
// period) frames (frames taken as unsigned) to destination, which must stay valid until then.
// A null destination cancels a pending request.
void Mv_CaptureMix(float* destination, int32_t frames);
