/*
 * Builds a QGroupBox whose client area is inset by fixed margins at the sides and bottom, and on
 * top by the title font's line height plus 2, measured once at creation. The widget subclass
 * paints an optional picture centred in the box before QGroupBox paints its frame and title over
 * it. The widget holds only a raw pointer to the picture, which the gadget's shared_ptr keeps
 * alive.
 */
#include "platform/gui/gui_group_box.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QPainter>

#include "platform/gui/gui_system.h"
#include "platform/gui/pixmap.h"

namespace {
// Client-area insets: a frame line and a little air on three sides, the title's line on top.
constexpr int kSideInset = 3;
constexpr int kBottomInset = 3;
}  // namespace

class GuiGroupBox::Widget final : public QGroupBox {
 public:
  Widget() { setFlat(false); }
  const Pixmap* picture = nullptr;

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (picture) {
      QPainter p(this);
      const QImage& img = picture->NativeImage();
      // A 100 × 60 box with a 40 × 25 picture draws it at (30, 17).
      p.drawImage(QPoint((width() - img.width()) / 2, (height() - img.height()) / 2), img);
    }
    QGroupBox::paintEvent(e);
  }
};

GuiGroupBox::GuiGroupBox(Gadget* parent, Widget* w, int flags)
    : Gadget(GadgetKind::GroupBox, parent, w), box_(w), flags_(flags) {}

GuiGroupBox* GuiGroupBox::Create(const std::string& title, int x, int y, int w, int h, Gadget* parent, int flags) {
  if (!parent || !parent->IsContainer()) return nullptr;
  EnsureGui();
  auto* widget = new Widget();
  std::unique_ptr<GuiGroupBox> g(new GuiGroupBox(parent, widget, flags));
  g->SetText(title);
  // Fixed at creation, so that a later font change does not move the client area's children.
  g->client_top_ = QFontMetrics(widget->font()).height() + 2;
  return Attach(parent, std::move(g), x, y, w, h);
}

int GuiGroupBox::ClientLeft() const { return kSideInset; }
int GuiGroupBox::ClientTop() const { return client_top_; }
int GuiGroupBox::InsetRight() const { return kSideInset; }
int GuiGroupBox::InsetBottom() const { return kBottomInset; }

// Never negative: a box narrower than 6 pixels reports a width of 0.
int GuiGroupBox::ClientWidth() const { return std::max(0, box_->width() - ClientLeft() - InsetRight()); }
int GuiGroupBox::ClientHeight() const { return std::max(0, box_->height() - ClientTop() - InsetBottom()); }

void GuiGroupBox::SetText(const std::string& title) { box_->setTitle(QString::fromStdString(title)); }
std::string GuiGroupBox::Text() const { return box_->title().toStdString(); }

void GuiGroupBox::SetPicture(std::shared_ptr<const Pixmap> picture) {
  picture_ = std::move(picture);
  box_->picture = picture_.get();
  box_->update();
}
