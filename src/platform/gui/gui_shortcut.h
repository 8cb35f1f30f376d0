// A key (or key combination) of a window: while that window is active, pressing it reports
// GadgetAction with the shortcut as the source, whatever control has the focus. The window
// owns its shortcuts (GuiWindow::AddShortcut). GUI thread only.
#pragma once

#include <string>

#include "platform/t_object.h"

class QShortcut;
class QWidget;

class GuiShortcut final : public TObject {
 public:
  // keys in the portable text form: "Space", "Left", "L", "Ctrl+O".
  GuiShortcut(const std::string& keys, QWidget* window);
  ~GuiShortcut() override;
  GuiShortcut(const GuiShortcut&) = delete;
  GuiShortcut& operator=(const GuiShortcut&) = delete;

  std::string Keys() const { return keys_; }

 private:
  std::string keys_;
  QShortcut* shortcut_;  // owned by the window's widget
};
