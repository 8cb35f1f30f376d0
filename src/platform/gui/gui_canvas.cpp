/*
 * Keeps an RGB32 picture inside a framed QFrame and draws into it by writing pixels directly,
 * showing it only when presented. Clear, FillRect and ShiftLeft change pixels and widen the
 * widget's dirty rectangle, which is kept in picture coordinates. PresentNow shifts that rectangle
 * by the frame inset and schedules an update, while PresentWithWait sleeps to the next tick of a
 * fixed clock and repaints the whole widget at once. paintEvent fills the exposed area with the
 * clear colour, copies the overlapping part of the picture over it, then lets QFrame draw the
 * border.
 */
#include "platform/gui/gui_canvas.h"

#include <QFrame>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/gui/gui_system.h"

namespace {
constexpr int kBorder = 2;                          // sunken panel line width
// The constructor shortens the height to keep the picture within this pixel count: a
// 10000-pixel-wide interior keeps at most 3355 rows.
constexpr int64_t kMaxPixels = int64_t{1} << 25;    // backing picture limit (128 MB)
constexpr std::chrono::nanoseconds kRefresh(16666667);  // pacing of PresentWithWait
GuiCanvas* current = nullptr;

// Channels saturate rather than wrap: Pack(300, -5, 128) gives (255, 0, 128).
QRgb Pack(int r, int g, int b) { return qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)); }

// Pixel index of an edge: pixels whose centre lies inside [a, b) are covered.
int Edge(double v, int limit) {
  // Rounds to the nearest pixel boundary and clamps to [0, limit]: edges 1.2 and 3.6 give 1 and 4,
  // so pixels 1 to 3 (centres 1.5, 2.5, 3.5) are filled.
  v = std::floor(v + 0.5);
  return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit)));
}
}  // namespace

class GuiCanvas::Widget final : public QFrame {
 public:
  Widget(int w, int h) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(kBorder);
    // The picture is the requested size less the border on each side: 200 × 100 gives 196 × 96.
    int iw = std::max(0, w - 2 * kBorder);
    int ih = std::max(0, h - 2 * kBorder);
    if (iw > 0 && static_cast<int64_t>(iw) * ih > kMaxPixels) ih = static_cast<int>(kMaxPixels / iw);
    image = QImage(iw, ih, QImage::Format_RGB32);
    image.fill(clear_color);
    // Qt then skips erasing the background, so paintEvent must fill every exposed pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  QImage image;
  QRgb clear_color = qRgb(0, 0, 0);
  QRgb color = qRgb(255, 255, 255);
  // What changed in the picture since it was last presented (picture coordinates): a present
  // repaints that alone, so that one new column does not repaint the whole view.
  QRect dirty;

  void Present() {
    if (dirty.isEmpty()) return;
    update(dirty.translated(contentsRect().topLeft()));
    dirty = QRect();
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    {
      QPainter p(this);
      const QRect inner = contentsRect();
      const QRect area = e->rect() & inner;
      if (!area.isEmpty()) {
        // Filled first so that any part of the area beyond the picture shows the clear colour.
        p.fillRect(area, QColor(clear_color));
        const QRect src = area.translated(-inner.topLeft()) & image.rect();
        if (!src.isEmpty()) p.drawImage(src.topLeft() + inner.topLeft(), image, src);
      }
    }
    QFrame::paintEvent(e);  // the border
  }
};

GuiCanvas::GuiCanvas(Gadget* parent, Widget* w) : Gadget(GadgetKind::Canvas, parent, w), canvas_(w) {}

GuiCanvas::~GuiCanvas() {
  if (current == this) current = nullptr;
}

GuiCanvas* GuiCanvas::Create(int x, int y, int w, int h, Gadget* parent) {
  if (!parent || !parent->IsContainer()) return nullptr;
  EnsureGui();
  auto* widget = new Widget(ClampSize(w), ClampSize(h));
  return Attach(parent, std::unique_ptr<GuiCanvas>(new GuiCanvas(parent, widget)), x, y, w, h);
}

int GuiCanvas::ClientWidth() const { return canvas_->image.width(); }
int GuiCanvas::ClientHeight() const { return canvas_->image.height(); }

void GuiCanvas::MakeCurrent() { current = this; }
GuiCanvas* GuiCanvas::Current() { return current; }

void GuiCanvas::SetClearColor(int r, int g, int b) {
  canvas_->clear_color = Pack(r, g, b);
  canvas_->dirty = canvas_->rect().translated(-canvas_->contentsRect().topLeft());  // shows outside the picture too
}
void GuiCanvas::Clear() {
  canvas_->image.fill(canvas_->clear_color);
  canvas_->dirty = canvas_->image.rect();
}
void GuiCanvas::SetColor(int r, int g, int b) { canvas_->color = Pack(r, g, b); }

void GuiCanvas::FillRect(float x, float y, float w, float h) {
  QImage& img = canvas_->image;
  double x0 = x, x1 = static_cast<double>(x) + w;
  double y0 = y, y1 = static_cast<double>(y) + h;
  if (std::isnan(x0) || std::isnan(x1) || std::isnan(y0) || std::isnan(y1)) return;
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  const int ix0 = Edge(x0, img.width()), ix1 = Edge(x1, img.width());
  const int iy0 = Edge(y0, img.height()), iy1 = Edge(y1, img.height());
  if (ix1 <= ix0 || iy1 <= iy0) return;
  for (int row = iy0; row < iy1; ++row) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(row));
    std::fill(line + ix0, line + ix1, canvas_->color);
  }
  canvas_->dirty |= QRect(ix0, iy0, ix1 - ix0, iy1 - iy0);
}

void GuiCanvas::ShiftLeft(int pixels) {
  QImage& img = canvas_->image;
  const int w = img.width();
  pixels = std::clamp(pixels, 0, w);
  if (pixels == 0) return;
  for (int row = 0; row < img.height(); ++row) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(row));
    std::copy(line + pixels, line + w, line);
    std::fill(line + (w - pixels), line + w, canvas_->clear_color);
  }
  canvas_->dirty = img.rect();
}

void GuiCanvas::PresentNow() { canvas_->Present(); }

void GuiCanvas::PresentWithWait() {
  using Clock = std::chrono::steady_clock;
  const auto since = Clock::now().time_since_epoch();
  // Ticks are multiples of kRefresh counted from the steady clock's epoch: at 50,000,000 ns the
  // next tick is 3 × 16,666,667 = 50,000,001, a 1 ns sleep; a call exactly on a tick waits a full
  // period.
  const auto next = (since / kRefresh + 1) * kRefresh;
  std::this_thread::sleep_for(next - since);
  canvas_->dirty = QRect();
  canvas_->repaint();
}

Rgb GuiCanvas::PixelAt(int x, int y) const {
  if (!canvas_->image.valid(x, y)) return {};
  const QRgb c = canvas_->image.pixel(x, y);
  return Rgb{qRed(c), qGreen(c), qBlue(c)};
}
