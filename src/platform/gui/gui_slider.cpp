/*
 * Wraps a horizontal QSlider as a gadget: each valueChanged from Qt becomes a GadgetAction
 * carrying the value unless the widget's silent flag is set. SetRange and SetValue set the flag
 * through a Silence guard for the length of the call. Program changes, including a value clamped
 * by a new range, therefore report nothing, while moves by the user do.
 */
#include "platform/gui/gui_slider.h"

#include <QSlider>

#include "platform/event_queue.h"
#include "platform/gui/gui_system.h"

class GuiSlider::Widget final : public QSlider {
 public:
  Widget() : QSlider(Qt::Horizontal) {
    setRange(0, 0);
  }
  bool silent = false;  // set while the program changes range or value
};

GuiSlider::GuiSlider(Gadget* parent, Widget* w) : Gadget(GadgetKind::Slider, parent, w), slider_(w) {}

GuiSlider* GuiSlider::Create(int x, int y, int w, int h, Gadget* parent) {
  if (!parent || !parent->IsContainer()) return nullptr;
  EnsureGui();
  auto* widget = new Widget();
  std::unique_ptr<GuiSlider> g(new GuiSlider(parent, widget));
  GuiSlider* raw = g.get();
  // The widget is the connection's context, so the connection ends with it and raw is never used
  // after the widget is gone.
  QObject::connect(widget, &QSlider::valueChanged, widget, [raw, widget](int value) {
    if (!widget->silent) EmitEvent(GadgetAction, raw, value);
  });
  return Attach(parent, std::move(g), x, y, w, h);
}

namespace {
// Restores the flag's earlier value rather than false, so a nested use leaves an outer one still
// silent.
struct Silence {
  explicit Silence(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~Silence() { flag_ = old_; }
  bool& flag_;
  bool old_;
};
}  // namespace

void GuiSlider::SetRange(int minimum, int maximum) {
  Silence s(slider_->silent);
  // A maximum below the minimum collapses the range: SetRange(10, 5) gives 10 to 10.
  slider_->setRange(minimum, maximum < minimum ? minimum : maximum);
}
int GuiSlider::Minimum() const { return slider_->minimum(); }
int GuiSlider::Maximum() const { return slider_->maximum(); }

void GuiSlider::SetValue(int value) {
  Silence s(slider_->silent);
  slider_->setValue(value);
}
int GuiSlider::Value() const { return slider_->value(); }

// A step of 0 or less becomes 1, so a page click always moves the handle.
void GuiSlider::SetPageStep(int step) { slider_->setPageStep(step < 1 ? 1 : step); }
int GuiSlider::PageStep() const { return slider_->pageStep(); }

// Without tracking, Qt changes the value (and so reports) only when the handle is released.
void GuiSlider::SetReportOnRelease(bool on) { slider_->setTracking(!on); }
bool GuiSlider::Dragging() const { return slider_->isSliderDown(); }
