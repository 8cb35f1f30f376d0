#include "platform/gui/native_destroy_watch.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdint>
#include <cstring>

namespace {

// The X protocol's event layout (32 bytes; the top bit of the first byte marks a sent event).
constexpr uint8_t kDestroyNotify = 17;
struct XEventHead {
  uint8_t response_type;
  uint8_t pad;
  uint16_t sequence;
  uint32_t event;   // the window whose structure changed, or its parent
  uint32_t window;  // the destroyed window
};

}  // namespace

class NativeDestroyWatch::Filter final : public QAbstractNativeEventFilter {
 public:
  Filter(QWidget* widget, std::function<void()> lost) : widget_(widget), lost_(std::move(lost)) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || !message) return false;
    XEventHead head;
    std::memcpy(&head, message, sizeof head);
    if ((head.response_type & 0x7f) != kDestroyNotify || !widget_) return false;
    const uint32_t id = static_cast<uint32_t>(widget_->internalWinId());
    if (id == 0 || head.window != id) return false;
    // Qt's own handling of this message runs first; the widget is then told that it lost its
    // window, outside the filter.
    QTimer::singleShot(0, &context_, [this] { Lost(); });
    return false;
  }

 private:
  void Lost() {
    if (!widget_) return;
    widget_->hide();
    // A fresh native window when it is shown again: the old id names nothing any more.
    if (QWindow* handle = widget_->windowHandle()) handle->destroy();
    if (lost_) lost_();
  }

  QObject context_;  // ends a pending Lost with the filter
  QPointer<QWidget> widget_;
  std::function<void()> lost_;
};

NativeDestroyWatch::NativeDestroyWatch(QWidget* widget, std::function<void()> lost)
    : filter_(std::make_unique<Filter>(widget, std::move(lost))) {
  QCoreApplication::instance()->installNativeEventFilter(filter_.get());
}

NativeDestroyWatch::~NativeDestroyWatch() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(filter_.get());
}
