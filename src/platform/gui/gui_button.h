// Push buttons, default push buttons, toggle buttons (a check box drawn as a push button) and
// check boxes. A click reports GadgetAction; toggle buttons and check boxes flip their
// selected state by themselves first and report the new state (1 or 0) as the data, push
// buttons report 0.
#pragma once

#include <string>

#include "platform/gui/gadget.h"

class GuiButton final : public Gadget {
 public:
  enum class Style { Push, DefaultPush, Toggle, CheckBox };

  // Answers null when parent is not a container.
  static GuiButton* Create(const std::string& text, int x, int y, int w, int h, Gadget* parent, Style style = Style::Push);

  Style ButtonStyle() const { return style_; }
  void SetText(const std::string& text) override;
  std::string Text() const override;
  void SetSelected(bool selected) override;
  bool Selected() const override;

 private:
  GuiButton(Gadget* parent, QWidget* w, Style style, GadgetKind kind);
  Style style_;
};
