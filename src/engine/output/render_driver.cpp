/*
 * Device-less driver: start and stop only log and answer 1, and Render mixes every channel into
 * the caller's buffer.
 */
#include "engine/output/render_driver.h"

#include "engine/core/debug_log.h"
#include "engine/output/mix_pass.h"

RenderDriver::RenderDriver() { DebugLog("RenderDriver::RenderDriver"); }
RenderDriver::~RenderDriver() { DebugLog("~RenderDriver"); }

int32_t RenderDriver::Startup() {
  DebugLog("RenderDriver::Startup");
  return 1;
}

int32_t RenderDriver::Shutdown() {
  DebugLog("RenderDriver::Shutdown");
  return 1;
}

void RenderDriver::Render(float* out, int32_t frames) {
  MixAllChannels(out, frames);
  // The tally grows only for a positive count written into a non-null buffer.
  if (frames > 0 && out) framesRendered_ += frames;
}
