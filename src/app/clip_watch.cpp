#include "app/clip_watch.h"

#include "platform/gui/gadget.h"
#include "platform/gui/gui_system.h"

namespace {
constexpr double kClipAt = static_cast<double>(99.999f);  // the single-precision constant
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGrey{236, 236, 236};
}  // namespace

ClipWatch::ClipWatch(Gadget* lamp) : lamp_(lamp) {}

void ClipWatch::Step(double levelLeft) {
  // Only the left level counts. A colour is set only when it changes: setting one repaints
  // the lamp.
  if (levelLeft * 100.0 > kClipAt) {
    PollSystem();
    if (lamp_ && !(lamp_->BackgroundColor() == kRed)) lamp_->SetBackgroundColor(kRed.r, kRed.g, kRed.b);
  }
  if (++counter_ > 128) {
    counter_ = 0;
    if (lamp_ && !(lamp_->BackgroundColor() == kGrey)) lamp_->SetBackgroundColor(kGrey.r, kGrey.g, kGrey.b);
  }
}
