// A viewport onto a client area that may be larger than the panel; the program scrolls it.
// The horizontal scroll bar is never shown; a vertical one appears only when the client area
// is taller than the viewport. No border.
#pragma once

#include "platform/gui/gadget.h"

class GuiScrollPanel final : public Gadget {
 public:
  // Answers null when parent is not a container. The client area starts as the panel's size.
  static GuiScrollPanel* Create(int x, int y, int w, int h, Gadget* parent);

  int ClientWidth() const override;  // the whole client area, not the visible part
  int ClientHeight() const override;
  // Sizes the client area to reach exactly to the right and bottom edges of the children,
  // plus margin.
  void FitClientToChildren(int margin = 0);
  // Scrolls so that client point (x, y) is at the viewport's top left (clamped to what the
  // client area allows) and repaints.
  void ScrollTo(int x, int y);
  int ScrollX() const;
  int ScrollY() const;

 protected:
  QWidget* ClientHost() const override;

 private:
  class Widget;
  GuiScrollPanel(Gadget* parent, Widget* w);
  Widget* panel_;
};
