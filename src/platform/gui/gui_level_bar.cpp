#include "platform/gui/gui_level_bar.h"

#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/gui/gui_system.h"

namespace {
constexpr int kSteps = 10000;  // resolution of the bar

// A framed groove with the level filled in the highlight colour, drawn with plain fills: the
// meters change several times a second, and a style's progress bar (gradients, rounded frames,
// pixmap caches) costs many times more per frame. Opaque: the group box under the bars is not
// repainted with them. A change repaints only the strip between the old and the new level, and
// a change within one pixel repaints nothing.
class LevelBarWidget final : public QWidget {
 public:
  LevelBarWidget() {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
  }

  void SetSteps(int steps) {
    if (steps == steps_) return;
    const int before = FillWidth(steps_);
    steps_ = steps;
    const int after = FillWidth(steps_);
    if (before != after) update(QRect(1 + std::min(before, after), 1, std::abs(after - before), height() - 2));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QPalette& pal = palette();
    const QRect all = rect();
    const QRect inner = all.adjusted(1, 1, -1, -1);
    const int fill = FillWidth(steps_);
    // Every pixel is painted (the widget is opaque); the painter clips to what changed.
    painter.fillRect(all, pal.color(QPalette::Window).darker(140));
    painter.fillRect(QRect(inner.x() + fill, inner.y(), inner.width() - fill, inner.height()), pal.color(QPalette::Base));
    if (fill > 0) painter.fillRect(QRect(inner.x(), inner.y(), fill, inner.height()), pal.color(QPalette::Highlight));
  }

 private:
  // Pixels of the inner area the level fills.
  int FillWidth(int steps) const {
    const int inner = std::max(0, width() - 2);
    return static_cast<int>(static_cast<int64_t>(inner) * steps / kSteps);
  }
  int steps_ = 0;
};
}  // namespace

GuiLevelBar::GuiLevelBar(Gadget* parent, QWidget* w) : Gadget(GadgetKind::LevelBar, parent, w) {}

GuiLevelBar* GuiLevelBar::Create(int x, int y, int w, int h, Gadget* parent) {
  if (!parent || !parent->IsContainer()) return nullptr;
  EnsureGui();
  auto* bar = new LevelBarWidget();
  return Attach(parent, std::unique_ptr<GuiLevelBar>(new GuiLevelBar(parent, bar)), x, y, w, h);
}

void GuiLevelBar::SetValue(double value) {
  value_ = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
  static_cast<LevelBarWidget*>(NativeWidget())->SetSteps(static_cast<int>(std::lround(value_ * kSteps)));
}
