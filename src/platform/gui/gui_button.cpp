/*
 * Builds buttons as QCheckBox or QPushButton widgets, attaches them to a container gadget and
 * turns user clicks into GadgetAction events; the caption accessors hide Qt's ampersand mnemonic
 * escaping.
 */
#include "platform/gui/gui_button.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>

#include "platform/event_queue.h"
#include "platform/gui/gui_system.h"

namespace {
GadgetKind KindOf(GuiButton::Style s) {
  switch (s) {
    case GuiButton::Style::Push: return GadgetKind::PushButton;
    case GuiButton::Style::DefaultPush: return GadgetKind::DefaultButton;
    case GuiButton::Style::Toggle: return GadgetKind::ToggleButton;
    case GuiButton::Style::CheckBox: return GadgetKind::CheckBox;
  }
  // Reached only for a value outside the four styles.
  return GadgetKind::PushButton;
}
}  // namespace

GuiButton::GuiButton(Gadget* parent, QWidget* w, Style style, GadgetKind kind) : Gadget(kind, parent, w), style_(style) {}

GuiButton* GuiButton::Create(const std::string& text, int x, int y, int w, int h, Gadget* parent, Style style) {
  // Checked before EnsureGui, so a bad parent creates no widget.
  if (!parent || !parent->IsContainer()) return nullptr;
  EnsureGui();
  QAbstractButton* b = nullptr;
  if (style == Style::CheckBox) {
    b = new QCheckBox();
  } else {
    auto* pb = new QPushButton();
    pb->setCheckable(style == Style::Toggle);
    pb->setDefault(style == Style::DefaultPush);
    // Turned off for every style, so only a DefaultPush button acts as the default one.
    pb->setAutoDefault(false);
    b = pb;
  }
  std::unique_ptr<GuiButton> g(new GuiButton(parent, b, style, KindOf(style)));
  GuiButton* raw = g.get();
  // clicked() comes from the user only; setChecked() from the program stays silent.
  QObject::connect(b, &QAbstractButton::clicked, b, [raw](bool checked) {
    const bool flips = raw->style_ == Style::Toggle || raw->style_ == Style::CheckBox;
    // The data is 1 only for a toggle button or check box that is now checked; push buttons always
    // report 0.
    EmitEvent(GadgetAction, raw, flips && checked ? 1 : 0);
  });
  g->SetText(text);
  return Attach(parent, std::move(g), x, y, w, h);
}

// '&' marks a keyboard mnemonic in Qt captions; captions here are shown as given.
void GuiButton::SetText(const std::string& text) {
  QString caption = QString::fromStdString(text);
  caption.replace(QLatin1Char('&'), QLatin1String("&&"));
  static_cast<QAbstractButton*>(NativeWidget())->setText(caption);
}
std::string GuiButton::Text() const {
  QString caption = static_cast<QAbstractButton*>(NativeWidget())->text();
  // Reverses the escaping, so Text answers what SetText was given: "R&B" is stored as "R&&B" and
  // read back as "R&B".
  caption.replace(QLatin1String("&&"), QLatin1String("&"));
  return caption.toStdString();
}

void GuiButton::SetSelected(bool selected) {
  auto* b = static_cast<QAbstractButton*>(NativeWidget());
  // Plain and default push buttons are not checkable, so for them this does nothing.
  if (b->isCheckable()) b->setChecked(selected);
}
bool GuiButton::Selected() const { return static_cast<QAbstractButton*>(NativeWidget())->isChecked(); }
