// Every test of the player runs on Qt's offscreen platform: no display needed, no
// window-manager frame.
#include <cstdlib>

namespace {
const bool kOffscreen = [] {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return true;
}();
}  // namespace
