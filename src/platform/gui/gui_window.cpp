#include "platform/gui/gui_window.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QUrl>
#include <QStatusBar>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include "platform/event_queue.h"
#include "platform/gui/gui_shortcut.h"
#include "platform/gui/gui_system.h"
#include "platform/gui/native_destroy_watch.h"

namespace {

// The local files a drag carries, in order; empty when it carries none.
std::vector<std::string> LocalFiles(const QMimeData* data) {
  std::vector<std::string> files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) files.push_back(url.toLocalFile().toStdString());
  return files;
}

// Text as it fits a status bar `width` pixels wide in font `fm`. A longer text first loses
// spaces from its longest run of them (the spacer between a line's fields, never its words),
// down to one; what then still does not fit is cut at the end with an ellipsis, on purpose.
QString FitStatus(const QString& text, const QFontMetrics& fm, int width) {
  if (fm.horizontalAdvance(text) <= width) return text;
  int runStart = -1, runLength = 0;
  for (int i = 0; i < text.size();) {
    if (text[i] != QLatin1Char(' ')) {
      ++i;
      continue;
    }
    int j = i;
    while (j < text.size() && text[j] == QLatin1Char(' ')) ++j;
    if (j - i > runLength && i > 0 && j < text.size()) runStart = i, runLength = j - i;
    i = j;
  }
  QString fitted = text;
  if (runStart >= 0) {
    // An estimate first, then one at a time: advances are fractional, their sum is not exact.
    const int excess = fm.horizontalAdvance(text) - width;
    const int space = std::max(1, fm.horizontalAdvance(QLatin1Char(' ')));
    int drop = std::min(runLength - 1, excess / space);
    fitted.remove(runStart, drop);
    while (drop < runLength - 1 && fm.horizontalAdvance(fitted) > width) {
      fitted.remove(runStart, 1);
      ++drop;
    }
  }
  if (fm.horizontalAdvance(fitted) <= width) return fitted;
  return fm.elidedText(fitted, Qt::ElideRight, width);
}

}  // namespace

// A plain top-level widget rather than a main-window layout: children are placed in the whole
// client area and the status bar lies over its bottom, as the gadget model expects.
class GuiWindow::Widget final : public QWidget {
 public:
  Widget(int x, int y, int w, int h) : QWidget(nullptr, Qt::Window), frame_(x, y, w, h) {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    status_ = new QStatusBar(this);
    status_->setSizeGripEnabled(false);
    ApplyFrame(QMargins());
  }

  GuiWindow* owner = nullptr;
  QStatusBar* status_ = nullptr;
  GuiWindow::FileDropHandler on_drop;

  int StatusHeight() const { return status_->sizeHint().height(); }

  // The text as given, and as it shows (fitted to the bar's width).
  QString status_text_;
  // Pixels a shown text may take: the bar draws its message from x 6 to its width less 12
  // (QStatusBar's message rectangle), and 2 more are kept for rounding.
  int StatusRoom() const { return status_->width() - 20; }
  void ShowStatus() { status_->showMessage(FitStatus(status_text_, status_->fontMetrics(), StatusRoom())); }

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (owner) EmitEvent(WindowClose, owner);
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (on_drop && !LocalFiles(e->mimeData()).empty()) {
      e->acceptProposedAction();
    } else {
      e->ignore();
    }
  }
  void dropEvent(QDropEvent* e) override {
    const std::vector<std::string> paths = LocalFiles(e->mimeData());
    if (!on_drop || paths.empty()) {
      e->ignore();
      return;
    }
    e->acceptProposedAction();
    on_drop(paths);
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    LayoutStatus();
  }
  void childEvent(QChildEvent* e) override {
    QWidget::childEvent(e);
    if (e->added() && status_) status_->raise();
  }
  bool event(QEvent* e) override {
    const bool r = QWidget::event(e);
    // The window manager tells the frame's size only once the window is mapped; then the
    // client area shrinks so that the outer frame keeps the requested size and place.
    if (e->type() == QEvent::Show || e->type() == QEvent::Move || e->type() == QEvent::WindowStateChange) {
      const QMargins m = windowHandle() ? windowHandle()->frameMargins() : QMargins();
      if (m != margins_) ApplyFrame(m);
    }
    return r;
  }

 private:
  void ApplyFrame(const QMargins& m) {
    margins_ = m;
    const int cw = std::max(1, frame_.width() - m.left() - m.right());
    const int ch = std::max(1, frame_.height() - m.top() - m.bottom());
    setFixedSize(cw, ch);
    move(frame_.topLeft());  // a window's position is that of its frame
    LayoutStatus();
  }
  void LayoutStatus() {
    const int h = StatusHeight();
    status_->setGeometry(0, height() - h, width(), h);
    status_->raise();
    if (!status_text_.isEmpty()) ShowStatus();
  }

  QRect frame_;
  QMargins margins_;
};

GuiWindow::GuiWindow(Widget* w) : Gadget(GadgetKind::Window, nullptr, w), window_(w) { w->owner = this; }

GuiWindow::~GuiWindow() {
  destroy_watch_.reset();
  window_->owner = nullptr;
}

std::unique_ptr<GuiWindow> GuiWindow::Create(const std::string& title, int x, int y, int w, int h) {
  EnsureGui();
  auto* widget = new Widget(x, y, ClampSize(w), ClampSize(h));
  std::unique_ptr<GuiWindow> win(new GuiWindow(widget));
  win->SetText(title);
  // Destroyed from outside, the window is gone for the user just as when its close box is
  // clicked, and the program hears the same.
  win->destroy_watch_ = std::make_unique<NativeDestroyWatch>(widget, [owner = win.get()] { EmitEvent(WindowClose, owner); });
  widget->show();
  return win;
}

int GuiWindow::X() const { return window_->frameGeometry().x(); }
int GuiWindow::Y() const { return window_->frameGeometry().y(); }
int GuiWindow::Width() const { return window_->frameGeometry().width(); }
int GuiWindow::Height() const { return window_->frameGeometry().height(); }
int GuiWindow::ClientWidth() const { return window_->width(); }
int GuiWindow::ClientHeight() const { return std::max(0, window_->height() - window_->StatusHeight()); }

void GuiWindow::SetText(const std::string& title) { window_->setWindowTitle(QString::fromStdString(title)); }
std::string GuiWindow::Text() const { return window_->windowTitle().toStdString(); }

void GuiWindow::SetStatusText(const std::string& text) {
  window_->status_text_ = QString::fromStdString(text);
  window_->ShowStatus();
}
std::string GuiWindow::StatusText() const {
  // Qt clears the message by itself only for a status tip, which no gadget has.
  return window_->status_->currentMessage().isEmpty() ? std::string() : window_->status_text_.toStdString();
}
std::string GuiWindow::ShownStatusText() const { return window_->status_->currentMessage().toStdString(); }
int GuiWindow::StatusTextWidth(const std::string& text) const {
  return window_->status_->fontMetrics().horizontalAdvance(QString::fromStdString(text));
}
int GuiWindow::StatusRoom() const { return window_->StatusRoom(); }

GuiShortcut* GuiWindow::AddShortcut(const std::string& keys) {
  shortcuts_.push_back(std::make_unique<GuiShortcut>(keys, window_));
  return shortcuts_.back().get();
}

void GuiWindow::AcceptFileDrops(FileDropHandler on_drop) {
  window_->on_drop = std::move(on_drop);
  // Controls take no drops: a drop anywhere on the window reaches the window's own handler.
  window_->setAcceptDrops(static_cast<bool>(window_->on_drop));
}

void GuiWindow::Raise() {
  window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->activateWindow();
}
