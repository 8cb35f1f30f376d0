// The offline engine driver as one of the platform's audio drivers: the render driver, which
// has no device. Its owner pulls every block of the mix with Render, on its own thread, so a
// render runs as fast as the machine allows and writes nothing to a device (mvplayer --render).
// Application thread only.
#pragma once

#include <cstdint>

#include "engine/frontend/t_mv_driver.h"

class RenderDriver;

class TMvRenderDriver final : public TMvDriver {
 public:
  // Creates its engine driver; named "MV Render".
  TMvRenderDriver();
  // Destroys the engine driver (Mv_DeleteDriver).
  ~TMvRenderDriver() override;

  // Mixes the next `frames` frames of every registered channel into out (frames * 2 floats of
  // 44100 Hz stereo). frames 0 only reaps released channels that no longer play
  // (they are destroyed on the reclaim queue's thread).
  void Render(float* out, int32_t frames);

 private:
  RenderDriver* render_;  // _driver, as what it is
};

constexpr const char* kRenderDriverName = "MV Render";
