// The window tests run on Qt's offscreen platform: no display needed. Set before any gadget
// starts the GUI.
#include <cstdlib>

namespace {
const bool kOffscreen = [] {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return true;
}();
}  // namespace
