// A framed box with a title (which may be empty). Children lie in its client area, inside the
// frame and below the title; the client area is the same whether or not the title is empty.
// A picture set with SetPicture is drawn centred in the box, behind frame and children.
#pragma once

#include <memory>
#include <string>

#include "platform/gui/gadget.h"

class Pixmap;

class GuiGroupBox final : public Gadget {
 public:
  enum Flags {
    None = 0,
    // The box is meant to report mouse and key input of its own. No such events are defined
    // yet, so the flag is only kept (Flags() answers it).
    ReportsInput = 1,
  };

  // Answers null when parent is not a container.
  static GuiGroupBox* Create(const std::string& title, int x, int y, int w, int h, Gadget* parent, int flags = None);

  int ClientWidth() const override;
  int ClientHeight() const override;
  void SetText(const std::string& title) override;
  std::string Text() const override;
  int CreationFlags() const { return flags_; }

  // Drawn at ((box width − picture width) / 2, (box height − picture height) / 2), halves
  // truncated toward zero. Null removes it.
  void SetPicture(std::shared_ptr<const Pixmap> picture);
  const Pixmap* Picture() const { return picture_.get(); }

 protected:
  int ClientLeft() const override;
  int ClientTop() const override;

 private:
  class Widget;
  GuiGroupBox(Gadget* parent, Widget* w, int flags);
  int InsetRight() const;
  int InsetBottom() const;

  Widget* box_;
  int flags_;
  int client_top_ = 0;
  std::shared_ptr<const Pixmap> picture_;
};
