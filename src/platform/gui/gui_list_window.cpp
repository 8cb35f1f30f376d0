/*
 * Builds a top-level window with a bar of controls on top and a QTreeView list below, showing rows
 * that the program supplies through callbacks. One shared Hooks object holds every callback. The
 * model reads the count and each row from it on demand, the view reports activation and Delete
 * through it, and drops come back as move or file requests rather than as changes the view makes
 * itself. Reset re-reads all rows while keeping the selection, the current row and the scroll
 * position by row number.
 */
#include "platform/gui/gui_list_window.h"

#include <QAbstractTableModel>
#include <QCloseEvent>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTreeView>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <set>

#include "platform/gui/gui_shortcut.h"
#include "platform/gui/gui_system.h"
#include "platform/gui/native_destroy_watch.h"

namespace {

// Rows dragged within the list travel as their numbers, in this type.
const char kRowsType[] = "application/x-mvplayer-rows";

// Shared by Impl, model and view; an empty function means nobody listens, and each caller checks
// before calling. Clear replaces the whole object, dropping whatever the callbacks captured.
struct Hooks {
  std::function<size_t()> count;
  std::function<GuiListWindow::Row(size_t)> row;
  std::function<void(size_t)> activate;
  std::function<void(const std::vector<size_t>&)> remove;
  std::function<void(const std::vector<size_t>&, size_t)> move;
  std::function<void(const std::vector<std::string>&, size_t)> drop;
  std::function<void(bool)> shown;
  void Clear() { *this = Hooks(); }
};

// Stores no rows: every query calls the count and row hooks, so Reset and Changed only tell the
// view to ask again.
class RowModel final : public QAbstractTableModel {
 public:
  RowModel(std::shared_ptr<Hooks> hooks, QStringList columns, QObject* parent)
      : QAbstractTableModel(parent), hooks_(std::move(hooks)), columns_(std::move(columns)) {}

  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void Changed(int first, int last) { emit dataChanged(index(first, 0), index(last, columnCount() - 1)); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    if (parent.isValid() || !hooks_->count) return 0;
    // Qt numbers rows with int, so a larger count is shown as INT32_MAX rows.
    return static_cast<int>(std::min<size_t>(hooks_->count(), INT32_MAX));
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section < columns_.size()) return columns_[section];
    return {};
  }
  QVariant data(const QModelIndex& i, int role) const override {
    if (!i.isValid() || !hooks_->row) return {};
    if (role != Qt::DisplayRole && role != Qt::FontRole) return {};
    // The whole Row is fetched for each cell and role asked, so the row hook runs many times per
    // repaint.
    const GuiListWindow::Row r = hooks_->row(static_cast<size_t>(i.row()));
    if (role == Qt::FontRole) {
      if (!r.marked) return {};
      QFont bold;
      bold.setBold(true);
      return bold;
    }
    const size_t c = static_cast<size_t>(i.column());
    return c < r.cells.size() ? QString::fromStdString(r.cells[c]) : QString();
  }
  Qt::ItemFlags flags(const QModelIndex& i) const override {
    // Even the empty area below the rows accepts drops, which is how a drop past the last row
    // arrives.
    const Qt::ItemFlags base = Qt::ItemIsDropEnabled;
    if (!i.isValid()) return base;
    return base | Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
  }
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
  QStringList mimeTypes() const override { return {kRowsType, "text/uri-list"}; }
  // Rows travel as decimal numbers separated by single spaces, ascending and each once, although
  // the selection gives one index per column: rows 4 and 1 selected across three columns encode as
  // "1 4".
  QMimeData* mimeData(const QModelIndexList& indexes) const override {
    std::set<int> rows;
    for (const QModelIndex& i : indexes) rows.insert(i.row());
    QByteArray encoded;
    for (int r : rows) encoded += QByteArray::number(r) + ' ';
    auto* data = new QMimeData;
    data->setData(kRowsType, encoded.trimmed());
    return data;
  }
  bool canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const override {
    // Foreign URLs alone are refused; one local file among them is enough.
    return data && (data->hasFormat(kRowsType) || HasLocalFiles(data));
  }
  bool dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) override {
    if (!data) return false;
    // Between rows: `row`; on a row: before it; elsewhere: at the end.
    size_t before = static_cast<size_t>(rowCount());
    if (row >= 0) {
      before = static_cast<size_t>(row);
    } else if (parent.isValid()) {
      before = static_cast<size_t>(parent.row());
    }
    if (data->hasFormat(kRowsType)) {
      std::vector<size_t> rows;
      // Pieces that do not parse, or that are negative, are skipped.
      for (const QByteArray& n : data->data(kRowsType).split(' ')) {
        bool ok = false;
        const int r = n.toInt(&ok);
        if (ok && r >= 0) rows.push_back(static_cast<size_t>(r));
      }
      if (hooks_->move && !rows.empty()) hooks_->move(rows, before);
      return false;  // the program moved its rows; the view removes none
    }
    std::vector<std::string> paths;
    // Only local files with a non-empty path are passed on; other URLs in the same drop are
    // ignored.
    for (const QUrl& url : data->urls())
      if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths.push_back(url.toLocalFile().toStdString());
    if (paths.empty() || !hooks_->drop) return false;
    hooks_->drop(paths, before);
    return true;
  }

 private:
  static bool HasLocalFiles(const QMimeData* data) {
    if (!data->hasUrls()) return false;
    for (const QUrl& url : data->urls())
      if (url.isLocalFile()) return true;
    return false;
  }
  std::shared_ptr<Hooks> hooks_;
  QStringList columns_;
};

class ListView final : public QTreeView {
 public:
  ListView(std::shared_ptr<Hooks> hooks, QWidget* parent) : QTreeView(parent), hooks_(std::move(hooks)) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);  // a long queue lays out at once
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // Cells are never edited in place; every change goes through the program.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Activation (double-click or Enter, depending on the platform) also ends the user-scrolled
    // state, so Follow scrolls the list again.
    connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex& i) {
      userScrolled = false;
      if (i.isValid() && hooks_->activate) hooks_->activate(static_cast<size_t>(i.row()));
    });
    // Scroll-bar actions by the user mark the list as moved by hand; the setValue in Reset does
    // not emit this signal.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int) { userScrolled = true; });
  }

  // Sorted ascending, as SelectedRows promises; selectedRows gives each fully selected row once.
  std::vector<size_t> Selected() const {
    std::vector<size_t> rows;
    if (!selectionModel()) return rows;
    for (const QModelIndex& i : selectionModel()->selectedRows()) rows.push_back(static_cast<size_t>(i.row()));
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  bool userScrolled = false;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // Only Delete without modifiers; it is accepted even with no rows selected or no handler, so
    // it goes no further.
    if (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier) {
      const std::vector<size_t> rows = Selected();
      if (!rows.empty() && hooks_->remove) hooks_->remove(rows);
      e->accept();
      return;
    }
    QTreeView::keyPressEvent(e);
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    // Files from outside are copied in whatever action the source proposes.
    QTreeView::dragEnterEvent(e);
    if (!e->isAccepted() && e->mimeData() && e->mimeData()->hasUrls()) e->acceptProposedAction();
  }
  void wheelEvent(QWheelEvent* e) override {
    userScrolled = true;
    QTreeView::wheelEvent(e);
  }

 private:
  std::shared_ptr<Hooks> hooks_;
};

}  // namespace

class GuiListWindow::Impl {
 public:
  class Frame final : public QWidget {
   public:
    Frame(Impl* impl) : QWidget(nullptr, Qt::Window), impl_(impl) {}
    // After this, resize and close events no longer reach the Impl.
    void Detach() { impl_ = nullptr; }

   protected:
    void resizeEvent(QResizeEvent* e) override {
      QWidget::resizeEvent(e);
      if (impl_) impl_->Layout();
    }
    void closeEvent(QCloseEvent* e) override {
      // Closing only hides it: the program keeps it, and remembers that it was closed.
      e->accept();
      // Accepting lets Qt hide the window; it is not deleted, so Show brings the same one back.
      if (impl_ && impl_->hooks->shown) impl_->hooks->shown(false);
    }

   private:
    Impl* impl_;
  };

  Impl(const std::string& title, int x, int y, int w, int h, const std::vector<std::string>& columns, int barHeight)
      : hooks(std::make_shared<Hooks>()), barHeight_(barHeight) {
    EnsureGui();
    // The bar, the list and the model are children of the window, so they go when the window does.
    window = new Frame(this);
    window->setWindowTitle(QString::fromStdString(title));
    bar = new QWidget(window);
    view = new ListView(hooks, window);
    QStringList names;
    for (const std::string& c : columns) names << QString::fromStdString(c);
    model = new RowModel(hooks, names, window);
    view->setModel(model);
    // Its X window destroyed by another client: as closed, it is hidden and can come back.
    destroy_watch = std::make_unique<NativeDestroyWatch>(window, [this] {
      if (hooks->shown) hooks->shown(false);
    });
    // No section stretches; Layout sizes the title column itself.
    view->header()->setStretchLastSection(false);
    view->header()->setSectionResizeMode(QHeaderView::Interactive);
    // The window never gets narrower than 200 pixels, nor lower than the bar plus 80 pixels of
    // list.
    window->setMinimumSize(200, barHeight + 80);
    window->resize(std::max(w, 200), std::max(h, barHeight + 80));
    window->move(x, y);
    Layout();
  }

  // Runs from the constructor and on every resize: the bar across the top, the list filling the
  // rest.
  void Layout() {
    const int w = window->width();
    const int h = window->height();
    bar->setGeometry(0, 0, w, barHeight_);
    view->setGeometry(0, barHeight_, w, std::max(0, h - barHeight_));
    // The title column takes what the others leave.
    const int columns = model ? model->columnCount() : 0;
    if (columns > 1) {
      int others = 0;
      for (int c = 0; c < columns; ++c)
        if (c != 1) others += view->header()->sectionSize(c);
      // For an 800-pixel window whose other columns take 100 and 80, the title column gets 800 −
      // 180 − 24 = 596; it never goes below 120.
      view->header()->resizeSection(1, std::max(120, w - others - 24));
    }
  }

  std::shared_ptr<Hooks> hooks;
  Frame* window = nullptr;
  QWidget* bar = nullptr;
  ListView* view = nullptr;
  RowModel* model = nullptr;
  std::unique_ptr<NativeDestroyWatch> destroy_watch;

 private:
  int barHeight_;
};

GuiListWindow::GuiListWindow(std::unique_ptr<Impl> impl)
    : Gadget(GadgetKind::Window, nullptr, impl->window), impl_(std::move(impl)) {}

GuiListWindow::~GuiListWindow() {
  // The widgets go with the base; nothing of theirs may call back into the program meanwhile.
  impl_->hooks->Clear();
  // impl_ is destroyed before the Gadget base, so the Frame must stop pointing at it before
  // teardown events can reach it.
  impl_->window->Detach();
}

std::unique_ptr<GuiListWindow> GuiListWindow::Create(const std::string& title, int x, int y, int w, int h,
                                                     const std::vector<std::string>& columns, int barHeight) {
  auto impl = std::make_unique<Impl>(title, x, y, ClampSize(w), ClampSize(h), columns, barHeight);
  return std::unique_ptr<GuiListWindow>(new GuiListWindow(std::move(impl)));
}

QWidget* GuiListWindow::ClientHost() const { return impl_->bar; }

int GuiListWindow::X() const { return impl_->window->frameGeometry().x(); }
int GuiListWindow::Y() const { return impl_->window->frameGeometry().y(); }
int GuiListWindow::Width() const { return impl_->window->frameGeometry().width(); }
int GuiListWindow::Height() const { return impl_->window->frameGeometry().height(); }
int GuiListWindow::ClientHeight() const { return impl_->bar->height(); }
void GuiListWindow::SetText(const std::string& title) { impl_->window->setWindowTitle(QString::fromStdString(title)); }
std::string GuiListWindow::Text() const { return impl_->window->windowTitle().toStdString(); }

// The vector owns each shortcut; moving a unique_ptr leaves the object in place, so the returned
// pointer lives as long as the window.
GuiShortcut* GuiListWindow::AddShortcut(const std::string& keys) {
  shortcuts_.push_back(std::make_unique<GuiShortcut>(keys, impl_->window));
  return shortcuts_.back().get();
}

void GuiListWindow::Show() {
  QWidget* w = impl_->window;
  const bool was = w->isVisible();
  w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
  w->show();
  w->raise();
  w->activateWindow();
  // OnShown(true) fires only when the window was hidden before, so a repeated Show reports nothing
  // new.
  if (!was && impl_->hooks->shown) impl_->hooks->shown(true);
}

void GuiListWindow::Hide() {
  if (!impl_->window->isVisible()) return;
  impl_->window->hide();
  if (impl_->hooks->shown) impl_->hooks->shown(false);
}

bool GuiListWindow::Shown() const { return impl_->window->isVisible(); }

void GuiListWindow::SetFrame(int x, int y, int w, int h) {
  // Width is at least 200; a smaller height is raised by Qt to the window's minimum size.
  impl_->window->resize(std::max(ClampSize(w), 200), ClampSize(h));
  impl_->window->move(x, y);
}

void GuiListWindow::SetRows(std::function<size_t()> count, std::function<Row(size_t)> row) {
  impl_->hooks->count = std::move(count);
  impl_->hooks->row = std::move(row);
  Reset();
}

void GuiListWindow::Reset() {
  // The selection and the place in the list are kept by row number across the reset.
  const std::vector<size_t> selected = SelectedRows();
  // Read before the model reset, which clears the current index and the selection.
  const int current = impl_->view->currentIndex().row();
  const int scroll = impl_->view->verticalScrollBar()->value();
  impl_->model->Reset();
  const int rows = impl_->model->rowCount();
  QItemSelection keep;
  // Rows past the new count are dropped: with rows 2 and 9 selected and the list shrunk to 5 rows,
  // only row 2 stays selected.
  for (size_t r : selected)
    if (static_cast<int>(r) < rows) keep.select(impl_->model->index(static_cast<int>(r), 0),
                                                impl_->model->index(static_cast<int>(r), impl_->model->columnCount() - 1));
  // NoUpdate restores the current row without touching the selection, which the next line sets in
  // full.
  if (current >= 0 && current < rows)
    impl_->view->selectionModel()->setCurrentIndex(impl_->model->index(current, 0), QItemSelectionModel::NoUpdate);
  impl_->view->selectionModel()->select(keep, QItemSelectionModel::ClearAndSelect);
  impl_->view->verticalScrollBar()->setValue(scroll);
}

void GuiListWindow::RowsChanged(size_t first, size_t last) {
  const int rows = impl_->model->rowCount();
  if (rows == 0 || first >= static_cast<size_t>(rows)) return;
  // With 5 rows, RowsChanged(3, 100) refreshes rows 3 and 4; a first row past the end does
  // nothing.
  impl_->model->Changed(static_cast<int>(first), static_cast<int>(std::min<size_t>(last, rows - 1)));
}

void GuiListWindow::Follow(size_t row) {
  ListView* v = impl_->view;
  if (row >= static_cast<size_t>(impl_->model->rowCount())) return;
  const QModelIndex i = impl_->model->index(static_cast<int>(row), 0);
  if (v->userScrolled) {
    // Back in view by the user's own scrolling: followed again from now on.
    if (!v->viewport()->rect().contains(v->visualRect(i))) return;
    v->userScrolled = false;
  }
  v->scrollTo(i, QAbstractItemView::EnsureVisible);
}

bool GuiListWindow::UserScrolled() const { return impl_->view->userScrolled; }

std::vector<size_t> GuiListWindow::SelectedRows() const { return impl_->view->Selected(); }

void GuiListWindow::SelectRow(size_t row) {
  if (row >= static_cast<size_t>(impl_->model->rowCount())) return;
  impl_->view->setCurrentIndex(impl_->model->index(static_cast<int>(row), 0));
}

void GuiListWindow::OnActivate(std::function<void(size_t)> f) { impl_->hooks->activate = std::move(f); }
void GuiListWindow::OnDelete(std::function<void(const std::vector<size_t>&)> f) { impl_->hooks->remove = std::move(f); }
void GuiListWindow::OnMove(std::function<void(const std::vector<size_t>&, size_t)> f) {
  impl_->hooks->move = std::move(f);
}
void GuiListWindow::OnDropFiles(std::function<void(const std::vector<std::string>&, size_t)> f) {
  impl_->hooks->drop = std::move(f);
}
void GuiListWindow::OnShown(std::function<void(bool)> f) { impl_->hooks->shown = std::move(f); }

QWidget* GuiListWindow::ListWidget() const { return impl_->view; }
QWidget* GuiListWindow::ListViewport() const { return impl_->view->viewport(); }

void GuiListWindow::RowCentre(size_t row, int* x, int* y) const {
  *x = *y = -1;
  if (row >= static_cast<size_t>(impl_->model->rowCount())) return;
  // Takes the centre of the row's cell in column 1; an invalid rectangle leaves (-1, -1).
  const QRect r = impl_->view->visualRect(impl_->model->index(static_cast<int>(row), 1));
  if (!r.isValid()) return;
  *x = r.center().x();
  *y = r.center().y();
}
