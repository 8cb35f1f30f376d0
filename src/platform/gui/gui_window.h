// The main window: title bar with a close box, a status bar along the bottom, no menu, fixed
// size. Its position and size are those of the outer frame; the client area (where children
// go) is what lies inside the frame, with the status bar drawn over its bottom strip.
// Clicking the close box only reports WindowClose; the window stays until destroyed. Its X
// window destroyed by another client reports WindowClose too (the window is then hidden).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <vector>

#include "platform/gui/gadget.h"

class GuiShortcut;
class NativeDestroyWatch;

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

  // A text wider than the status bar shows with its longest run of spaces shortened and, if
  // still too wide, cut at the end with an ellipsis; StatusText answers it as it was given.
  void SetStatusText(const std::string& text);
  std::string StatusText() const;
  std::string ShownStatusText() const;                // as it shows in the bar
  int StatusTextWidth(const std::string& text) const;  // pixels, in the bar's font
  int StatusRoom() const;                              // pixels a shown text may take

  // A key of this window (see GuiShortcut), owned by the window.
  GuiShortcut* AddShortcut(const std::string& keys);

  // Files dropped on the window: a drag that carries a local file is accepted, and on the drop
  // on_drop gets the paths of its local files, in order; any other drag is refused. Empty: none.
  using FileDropHandler = std::function<void(const std::vector<std::string>& paths)>;
  void AcceptFileDrops(FileDropHandler on_drop);

  // Brings the window to the front (un-minimised) and asks for the keyboard.
  void Raise();

 private:
  class Widget;
  explicit GuiWindow(Widget* w);
  Widget* window_;
  std::vector<std::unique_ptr<GuiShortcut>> shortcuts_;  // before the widget goes (Gadget)
  std::unique_ptr<NativeDestroyWatch> destroy_watch_;
};
