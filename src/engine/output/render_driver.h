// RenderDriver: an output driver without a device. Each Render call mixes the next frames of
// every registered channel through the same MixAllChannels a device period runs, on the
// caller's thread. Used for offline rendering (mvplayer --render) and by tests.
#pragma once

#include <cstdint>

#include "engine/output/mv_audio_driver.h"

class RenderDriver final : public IMvAudioDriver {
 public:
  RenderDriver();
  ~RenderDriver() override;

  int32_t Startup() override;   // nothing to open: answers 1
  int32_t Shutdown() override;  // answers 1
  void Poll() override {}

  // Mixes `frames` frames into out (frames * 2 floats). frames 0 only reaps released channels.
  void Render(float* out, int32_t frames);
  int64_t FramesRendered() const { return framesRendered_; }

 private:
  int64_t framesRendered_ = 0;
};
