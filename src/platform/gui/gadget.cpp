/*
 * Holds the state shared by every gadget: its kind, parent, Qt widget, last background colour and
 * owned children. Subclasses build the widget and attach themselves through Attach, which places
 * the widget with PlaceChild.
 */
#include "platform/gui/gadget.h"

#include <QPalette>
#include <QWidget>
#include <algorithm>

#include "platform/gui/gui_font.h"

Gadget::Gadget(GadgetKind kind, Gadget* parent, QWidget* widget) : kind_(kind), parent_(parent), widget_(widget) {}

Gadget::~Gadget() {
  // Children first: their widgets go with ours, so they must not outlive it as gadgets.
  children_.clear();
  // Only a window has no parent; a child's widget is deleted along with its Qt parent widget.
  if (!parent_) delete widget_;
}

bool Gadget::IsContainer() const {
  return kind_ == GadgetKind::Window || kind_ == GadgetKind::GroupBox || kind_ == GadgetKind::ScrollPanel;
}

// Undoes the client offset that PlaceChild added: with ClientLeft 4, an x of 10 is placed at 14
// and read back as 10.
int Gadget::X() const { return widget_->x() - (parent_ ? parent_->ClientLeft() : 0); }
int Gadget::Y() const { return widget_->y() - (parent_ ? parent_->ClientTop() : 0); }
int Gadget::Width() const { return widget_->width(); }
int Gadget::Height() const { return widget_->height(); }
int Gadget::ClientWidth() const { return widget_->width(); }
int Gadget::ClientHeight() const { return widget_->height(); }

void Gadget::SetText(const std::string&) {}
std::string Gadget::Text() const { return {}; }

void Gadget::SetEnabled(bool enabled) { widget_->setEnabled(enabled); }
bool Gadget::Enabled() const { return widget_->isEnabled(); }

void Gadget::SetSelected(bool) {}
bool Gadget::Selected() const { return false; }

void Gadget::SetBackgroundColor(int r, int g, int b) {
  // Out-of-range parts are clamped before being stored: (300, -5, 128) becomes (255, 0, 128).
  r = std::clamp(r, 0, 255);
  g = std::clamp(g, 0, 255);
  b = std::clamp(b, 0, 255);
  background_ = Rgb{r, g, b};
  const QColor c(r, g, b);
  QPalette pal = widget_->palette();
  // Every colour group, so that a disabled control shows the colour too.
  for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base})
    pal.setColor(QPalette::All, role, c);
  widget_->setPalette(pal);
  // Without auto-fill the widget does not paint its Window colour behind itself.
  widget_->setAutoFillBackground(true);
  widget_->update();
}

void Gadget::SetFont(const GuiFont& font) { widget_->setFont(font.NativeFont()); }

void Gadget::SetToolTip(const std::string& text) { widget_->setToolTip(QString::fromStdString(text)); }
std::string Gadget::ToolTip() const { return widget_->toolTip().toStdString(); }

void Gadget::Redraw() { widget_->repaint(); }

void Gadget::Activate() { widget_->setFocus(Qt::OtherFocusReason); }

bool Gadget::HasFocus() const { return widget_->window()->focusWidget() == widget_; }

QWidget* Gadget::ClientHost() const { return widget_; }

// Limits a size to 0 through 65536 pixels; negative sizes become 0.
int Gadget::ClampSize(int v) { return std::clamp(v, 0, 1 << 16); }

void Gadget::PlaceChild(Gadget* parent, Gadget* child, int x, int y, int w, int h) {
  QWidget* host = parent->ClientHost();
  QWidget* cw = child->widget_;
  // Reparents the child's widget into the parent's client host; positions are clamped to plus or
  // minus 65536 before the client offset is added.
  cw->setParent(host);
  const auto clampPos = [](int v) { return std::clamp(v, -(1 << 16), 1 << 16); };
  cw->setGeometry(clampPos(x) + parent->ClientLeft(), clampPos(y) + parent->ClientTop(), ClampSize(w), ClampSize(h));
  cw->show();
}
