/*
 * The RenderDriver is held twice: as _driver for the base and as render_ for Render; the
 * destructor forgets the output before deleting it.
 */
#include "engine/frontend/t_mv_render_driver.h"

#include "engine/output/mv_audio_driver.h"
#include "engine/output/render_driver.h"

TMvRenderDriver::TMvRenderDriver() : render_(new RenderDriver) {
  _driver = render_;
  _name = kRenderDriverName;
}

TMvRenderDriver::~TMvRenderDriver() {
  ForgetOutput(_driver);
  Mv_DeleteDriver(_driver);
  _driver = nullptr;
  render_ = nullptr;
}

void TMvRenderDriver::Render(float* out, int32_t frames) { render_->Render(out, frames); }
