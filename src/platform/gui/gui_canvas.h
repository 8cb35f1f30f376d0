// A drawing surface with a sunken border. Drawing goes into a backing picture the size of the
// client area (inside the border), which keeps everything drawn until it is cleared; presenting
// shows the picture. Coordinates are pixels of the client area. GUI thread only.
#pragma once

#include "platform/gui/gadget.h"

class GuiCanvas final : public Gadget {
 public:
  // Answers null when parent is not a container.
  static GuiCanvas* Create(int x, int y, int w, int h, Gadget* parent);
  ~GuiCanvas() override;

  int ClientWidth() const override;
  int ClientHeight() const override;

  // The canvas that the program draws on by default; it stays current until another is made
  // current or it is destroyed.
  void MakeCurrent();
  static GuiCanvas* Current();

  void SetClearColor(int r, int g, int b);  // black unless set
  void Clear();
  void SetColor(int r, int g, int b);
  // Fills the pixels whose centres lie inside the rectangle. A negative width or height
  // extends left or upward from (x, y); a rectangle with a coordinate or size that is not a
  // number draws nothing; what lies outside the client area is clipped.
  void FillRect(float x, float y, float w, float h);
  // Moves the whole picture `pixels` to the left (what leaves the left edge is gone) and clears
  // the columns freed on the right. For strip charts that keep going past the picture's width.
  void ShiftLeft(int pixels);

  // Shows what was drawn at the next repaint, without waiting.
  void PresentNow();
  // Waits for the next display refresh (paced by a 60 Hz clock) and repaints at once.
  void PresentWithWait();

  // A pixel of the backing picture; {0, 0, 0} outside it.
  Rgb PixelAt(int x, int y) const;

 private:
  class Widget;
  GuiCanvas(Gadget* parent, Widget* w);
  Widget* canvas_;
};
