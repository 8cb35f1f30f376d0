#include "platform/gui/gui_level_bar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "platform/gui/gui_system.h"

namespace {
constexpr int kSteps = 10000;  // resolution of the bar

// Drawn exactly as a horizontal QProgressBar without text. QProgressBar itself repaints at
// once on every value change; this one asks for a repaint, so a bar, its neighbour and the
// history view changed in one pass are painted together.
class LevelBarWidget final : public QWidget {
 public:
  void SetSteps(int steps) {
    if (steps == steps_) return;
    steps_ = steps;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionProgressBar opt;
    opt.initFrom(this);
    opt.state |= QStyle::State_Horizontal;
    opt.minimum = 0;
    opt.maximum = kSteps;
    opt.progress = steps_;
    opt.textAlignment = Qt::AlignLeft;
    opt.textVisible = false;
    painter.drawControl(QStyle::CE_ProgressBar, opt);
  }

 private:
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
