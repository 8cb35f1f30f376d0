/*
 * Wraps a Qt scroll area as a gadget whose children sit on an inner client widget, which
 * ClientHost hands out as their parent. The client widget keeps whatever size it is given: Create
 * starts it at the panel's size, and FitClientToChildren later sizes it to the children's extent.
 * Scrolling moves the viewport over it through the two scroll bars' values.
 */
#include "platform/gui/gui_scroll_panel.h"

#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "platform/gui/gui_system.h"

class GuiScrollPanel::Widget final : public QScrollArea {
 public:
  Widget() {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Keeps the client widget at the size set on it rather than stretched to the viewport, so it
    // can be larger than the panel and scroll.
    setWidgetResizable(false);
    setWidget(new QWidget());
    setFocusPolicy(Qt::StrongFocus);
  }
};

GuiScrollPanel::GuiScrollPanel(Gadget* parent, Widget* w) : Gadget(GadgetKind::ScrollPanel, parent, w), panel_(w) {}

GuiScrollPanel* GuiScrollPanel::Create(int x, int y, int w, int h, Gadget* parent) {
  if (!parent || !parent->IsContainer()) return nullptr;
  EnsureGui();
  auto* widget = new Widget();
  widget->widget()->resize(ClampSize(w), ClampSize(h));
  return Attach(parent, std::unique_ptr<GuiScrollPanel>(new GuiScrollPanel(parent, widget)), x, y, w, h);
}

QWidget* GuiScrollPanel::ClientHost() const { return panel_->widget(); }

int GuiScrollPanel::ClientWidth() const { return panel_->widget()->width(); }
int GuiScrollPanel::ClientHeight() const { return panel_->widget()->height(); }

void GuiScrollPanel::FitClientToChildren(int margin) {
  QWidget* host = panel_->widget();
  int right = 0, bottom = 0;
  for (QWidget* child : host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // right() is the last pixel inside the child, so adding 1 gives its outer edge: a child at x
    // 10 and 50 wide has right() 59 and reaches 60. With no children both stay 0 and only the
    // margin is left.
    right = std::max(right, child->geometry().right() + 1);
    bottom = std::max(bottom, child->geometry().bottom() + 1);
  }
  // Keeps a negative margin from cutting into the children and a huge one from overflowing the
  // sums below.
  margin = std::clamp(margin, 0, 1 << 16);
  host->resize(ClampSize(right + margin), ClampSize(bottom + margin));
}

void GuiScrollPanel::ScrollTo(int x, int y) {
  // Qt clamps each value into the bar's range; the horizontal bar still scrolls though it is never
  // shown.
  panel_->horizontalScrollBar()->setValue(x);
  panel_->verticalScrollBar()->setValue(y);
  panel_->viewport()->update();
}

int GuiScrollPanel::ScrollX() const { return panel_->horizontalScrollBar()->value(); }
int GuiScrollPanel::ScrollY() const { return panel_->verticalScrollBar()->value(); }
