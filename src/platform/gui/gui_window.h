// The main window: title bar with a close box, a status bar along the bottom, no menu, fixed
// size. Its position and size are those of the outer frame; the client area (where children
// go) is what lies inside the frame, with the status bar drawn over its bottom strip.
// Clicking the close box only reports WindowClose; the window stays until destroyed.
#pragma once

#include <memory>
#include <string>

#include "platform/gui/gadget.h"

class GuiWindow final : public Gadget {
 public:
  // Creates and shows the window with its frame at (x, y) and w × h outer pixels.
  static std::unique_ptr<GuiWindow> Create(const std::string& title, int x, int y, int w, int h);
  ~GuiWindow() override;

  int X() const override;
  int Y() const override;
  int Width() const override;
  int Height() const override;
  int ClientWidth() const override;
  int ClientHeight() const override;  // above the status bar

  void SetText(const std::string& title) override;  // the window title
  std::string Text() const override;

  void SetStatusText(const std::string& text);
  std::string StatusText() const;

 private:
  class Widget;
  explicit GuiWindow(Widget* w);
  Widget* window_;
};
