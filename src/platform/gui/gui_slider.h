// A horizontal track bar with an integer range. Moving it (mouse, wheel or keys) reports
// GadgetAction with the new value as data; setting range or value from the program reports
// nothing. A click on the track moves it by one page step toward the click.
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
  // While the user holds the handle, a value set by the program would pull it from under the
  // mouse: callers that follow something leave the slider alone while Dragging().
  void SetValue(int value);
  int Value() const;
  void SetPageStep(int step);  // at least 1
  int PageStep() const;

  // When on, a drag reports once, with the value where the handle is released, instead of at
  // every value passed on the way. Keys, wheel and page steps report as always. Off at first.
  void SetReportOnRelease(bool on);
  // True while the user holds the handle.
  bool Dragging() const;

 private:
  class Widget;
  GuiSlider(Gadget* parent, Widget* w);
  Widget* slider_;
};
