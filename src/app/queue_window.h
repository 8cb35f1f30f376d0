// The queue window: the play queue as a list (number, title or file name, artist, album,
// length as the loader learns it; the playing entry in bold), with Repeat queue, Shuffle and
// "Save queue as…" above it. Double-click or Enter plays an entry, Delete takes the selected
// ones out, a drag moves them, a drop of files or folders inserts them where they fall; the list
// follows the playing entry unless the user scrolled away. Every change goes through TApp, so
// the main window, the bus and this list agree. Made hidden with the main window; GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "app/play_queue.h"

struct AppState;
class GuiButton;
class GuiListWindow;
class TApp;

class QueueWindow {
 public:
  QueueWindow(AppState& state, TApp& app);
  ~QueueWindow();
  QueueWindow(const QueueWindow&) = delete;
  QueueWindow& operator=(const QueueWindow&) = delete;

  GuiListWindow& Window() { return *window_; }
  GuiButton* repeatButton = nullptr;   // "Repeat queue" (toggle)
  GuiButton* shuffleButton = nullptr;  // "Shuffle" (toggle)
  GuiButton* saveButton = nullptr;     // "Save queue as…"

  // The queue or its current entry changed: the list is redrawn and follows the current entry.
  void Refresh();
  // What the loader learned of an entry: its length.
  void SetLength(PlayQueue::Id id, int64_t ms);
  // What is known of the entry at index: title (or the file name), artist, album, length
  // (-1 while not known). The tags are read from the file's head once.
  struct Description {
    std::string title, artist, album;
    int64_t lengthMs = -1;
  };
  Description Describe(size_t index);
  // Asks for a file name and writes the queue there as M3U8; the main window says how it went.
  void SaveAs(const std::string& folder);

 private:
  struct Info {
    bool read = false;  // the tags have been read
    std::string title, artist, album;
    int64_t lengthMs = -1;
  };
  Info& InfoOf(size_t index);

  AppState& s_;
  TApp& app_;
  std::unique_ptr<GuiListWindow> window_;
  std::unordered_map<PlayQueue::Id, Info> info_;
};
