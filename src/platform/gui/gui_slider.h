// A horizontal track bar with an integer range. Moving it (mouse, wheel or keys) reports
// GadgetAction with the new value as data; setting range or value from the program reports
// nothing.
#pragma once

#include "platform/gui/gadget.h"

class GuiSlider final : public Gadget {
 public:
  // Answers null when parent is not a container. The range starts as 0 to 0.
  static GuiSlider* Create(int x, int y, int w, int h, Gadget* parent);

  // A maximum below the minimum is raised to the minimum; the value is clamped into range.
  void SetRange(int minimum, int maximum);
  int Minimum() const;
  int Maximum() const;
  void SetValue(int value);
  int Value() const;

 private:
  class Widget;
  GuiSlider(Gadget* parent, Widget* w);
  Widget* slider_;
};
