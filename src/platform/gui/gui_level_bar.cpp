#include "gui_level_bar.h"

#include <QProgressBar>
#include <algorithm>
#include <cmath>

#include "gui_system.h"

namespace {
constexpr int kSteps = 10000;  // resolution of the bar
}

GuiLevelBar::GuiLevelBar(Gadget* parent, QWidget* w) : Gadget(GadgetKind::LevelBar, parent, w) {}

GuiLevelBar* GuiLevelBar::Create(int x, int y, int w, int h, Gadget* parent) {
  if (!parent || !parent->IsContainer()) return nullptr;
  EnsureGui();
  auto* bar = new QProgressBar();
  bar->setRange(0, kSteps);
  bar->setValue(0);
  bar->setTextVisible(false);
  return Attach(parent, std::unique_ptr<GuiLevelBar>(new GuiLevelBar(parent, bar)), x, y, w, h);
}

void GuiLevelBar::SetValue(double value) {
  value_ = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
  auto* bar = static_cast<QProgressBar*>(NativeWidget());
  const int steps = static_cast<int>(std::lround(value_ * kSteps));
  if (bar->value() != steps) bar->setValue(steps);
}
