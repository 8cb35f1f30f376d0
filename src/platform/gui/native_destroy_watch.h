// Hears that a top-level widget's X window was destroyed by another client (a tool that destroys
// windows), which Qt itself does not notice: the widget would stay "visible" on a window that no
// longer exists. Only under the X11 (xcb) platform; elsewhere it never fires. GUI thread only.
#pragma once

#include <functional>
#include <memory>

class QWidget;

class NativeDestroyWatch final {
 public:
  // lost runs once per destroyed native window, from inside message processing, after which the
  // widget has no native window (Qt makes a new one when it is shown again).
  NativeDestroyWatch(QWidget* widget, std::function<void()> lost);
  ~NativeDestroyWatch();
  NativeDestroyWatch(const NativeDestroyWatch&) = delete;
  NativeDestroyWatch& operator=(const NativeDestroyWatch&) = delete;

 private:
  class Filter;
  std::unique_ptr<Filter> filter_;
};
