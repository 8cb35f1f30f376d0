// A horizontal level bar showing a level from 0.0 to 1.0: a framed groove filled from the left
// in the palette's highlight colour, cheap to repaint many times a second.
#pragma once

#include "platform/gui/gadget.h"

class GuiLevelBar final : public Gadget {
 public:
  // Answers null when parent is not a container. Starts at 0.0.
  static GuiLevelBar* Create(int x, int y, int w, int h, Gadget* parent);

  // Clamped to 0.0 … 1.0; not-a-number counts as 0.0.
  void SetValue(double value);
  double Value() const { return value_; }

 private:
  GuiLevelBar(Gadget* parent, QWidget* w);
  double value_ = 0.0;
};
