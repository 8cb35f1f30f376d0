// A second top-level window, resizable, that shows a list of rows in columns under a bar of
// controls: the bar is the window's client area (children go there, as in any window); the
// list fills the rest and grows with the window. The program gives the rows through callbacks
// and hears of what the user does to them:
//  - double-click or Enter on a row: OnActivate;
//  - Delete with rows selected: OnDelete;
//  - rows dragged to another place in the list: OnMove (the rows, and the row they go before);
//  - local files dropped on the list: OnDropFiles (the paths, and the row they go before).
// The list never changes its rows itself: the program changes its own and calls Reset.
// Closing the window, or its X window destroyed by another client, hides it (OnShown(false));
// the program decides whether it comes back.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/gadget.h"

class GuiShortcut;

class GuiListWindow final : public Gadget {
 public:
  struct Row {
    std::vector<std::string> cells;  // one per column
    bool marked = false;             // shown in bold (the entry that plays)
  };

  // Made hidden, its frame at (x, y) and w × h, the bar barHeight pixels high.
  static std::unique_ptr<GuiListWindow> Create(const std::string& title, int x, int y, int w, int h,
                                               const std::vector<std::string>& columns, int barHeight);
  ~GuiListWindow() override;

  int X() const override;
  int Y() const override;
  int Width() const override;
  int Height() const override;
  int ClientHeight() const override;  // the bar
  void SetText(const std::string& title) override;
  std::string Text() const override;

  // A key of this window (see GuiShortcut), owned by the window.
  GuiShortcut* AddShortcut(const std::string& keys);

  void Show();  // shows it (un-minimised, in front)
  void Hide();
  bool Shown() const;
  void SetFrame(int x, int y, int w, int h);

  void SetRows(std::function<size_t()> count, std::function<Row(size_t)> row);
  void Reset();                                  // the rows changed (any of them)
  void RowsChanged(size_t first, size_t last);   // only these rows' cells changed
  // The list scrolls so that `row` shows, unless the user has scrolled it elsewhere since (that
  // lasts until the row is in view again or the user chooses a row).
  void Follow(size_t row);
  bool UserScrolled() const;

  std::vector<size_t> SelectedRows() const;  // in increasing order
  void SelectRow(size_t row);                // the only selected row, and the current one

  void OnActivate(std::function<void(size_t row)> f);
  void OnDelete(std::function<void(const std::vector<size_t>& rows)> f);
  void OnMove(std::function<void(const std::vector<size_t>& rows, size_t before)> f);
  void OnDropFiles(std::function<void(const std::vector<std::string>& paths, size_t before)> f);
  void OnShown(std::function<void(bool shown)> f);

  // The list's widget and its viewport, for tests that drive real input.
  QWidget* ListWidget() const;
  QWidget* ListViewport() const;
  // Where row `row` shows in the viewport (its centre); (-1, -1) when not laid out.
  void RowCentre(size_t row, int* x, int* y) const;

 private:
  class Impl;
  explicit GuiListWindow(std::unique_ptr<Impl> impl);
  QWidget* ClientHost() const override;
  std::unique_ptr<Impl> impl_;
  std::vector<std::unique_ptr<GuiShortcut>> shortcuts_;  // before the widgets go (Gadget)
};
