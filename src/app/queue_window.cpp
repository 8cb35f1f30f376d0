/*
 * Shows the play queue as a list window whose rows are drawn on demand through Describe. Describe
 * mixes what a playlist entry said with tags that InfoOf reads once per entry and with a length
 * that SetLength sets later. That cached information is keyed by the queue's entry ids rather than
 * by row, so moving rows keeps it, and Refresh drops ids no longer in the queue. Actions on the
 * list go to TApp, and SaveAs writes the queue as an M3U8 playlist.
 */
#include "app/queue_window.h"

#include <filesystem>

#include "app/app_state.h"
#include "app/clock_text.h"
#include "app/m3u8_writer.h"
#include "app/t_app.h"
#include "engine/frontend/music_file_tags.h"
#include "platform/gui/file_requester.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_list_window.h"

namespace {
constexpr int kBarHeight = 30;
}  // namespace

QueueWindow::QueueWindow(AppState& s, TApp& app) : s_(s), app_(app) {
  window_ = GuiListWindow::Create("MV Player - Queue", 780, 32, 560, 468, {"#", "Title", "Artist", "Album", "Length"},
                                  kBarHeight);
  using Style = GuiButton::Style;
  repeatButton = GuiButton::Create("Repeat queue", 6, 4, 110, 22, window_.get(), Style::Toggle);
  shuffleButton = GuiButton::Create("Shuffle", 122, 4, 80, 22, window_.get(), Style::Toggle);
  saveButton = GuiButton::Create("Save queue as\u2026", 208, 4, 120, 22, window_.get(), Style::Push);
  repeatButton->SetToolTip("After the last entry the queue starts again");
  shuffleButton->SetToolTip("Each entry once a round, in an order of chance");
  window_->SetRows([this] { return s_.Queue.Count(); },
                   [this](size_t i) {
                     GuiListWindow::Row row;
                     const Description d = Describe(i);
                     row.cells = {std::to_string(i + 1), d.title, d.artist, d.album,
                                  d.lengthMs < 0 ? std::string() : ClockText(d.lengthMs)};
                     // Only the current entry is marked, and only while s_.CurrentChannel is set.
                     row.marked = i == s_.Queue.Current() && s_.CurrentChannel;
                     return row;
                   });
  window_->OnActivate([this](size_t row) { app_.PlayEntry(row); });
  window_->OnDelete([this](const std::vector<size_t>& rows) { app_.RemoveFromQueue(rows); });
  window_->OnMove([this](const std::vector<size_t>& rows, size_t before) { app_.MoveInQueue(rows, before); });
  window_->OnDropFiles([this](const std::vector<std::string>& paths, size_t before) { app_.InsertGiven(paths, before); });
}

QueueWindow::~QueueWindow() = default;

QueueWindow::Info& QueueWindow::InfoOf(size_t index) {
  // operator[] makes an empty Info for an id not seen before, so a new row reads its tags here.
  Info& info = info_[s_.Queue.Queue().IdAt(index)];
  if (!info.read) {
    // Tags are read from a file's head only, once, when its row is first drawn.
    const MusicTags tags = MusicFileTags(s_.Queue.Queue().Entry(index).path);
    info.title = tags.title;
    info.artist = tags.artist;
    info.album = tags.album;
    info.read = true;
  }
  return info;
}

QueueWindow::Description QueueWindow::Describe(size_t index) {
  const Info& info = InfoOf(index);
  const QueueEntry& e = s_.Queue.Queue().Entry(index);
  Description d;
  // The entry's own title and performer win over the file's tags, and with neither title the file
  // name shows. The album always comes from the tags.
  d.title = !e.title.empty() ? e.title : info.title;
  if (d.title.empty()) d.title = std::filesystem::path(e.path).filename().string();
  d.artist = !e.performer.empty() ? e.performer : info.artist;
  d.album = info.album;
  d.lengthMs = info.lengthMs;
  return d;
}

void QueueWindow::Refresh() {
  // Entries that went take their information with them.
  for (auto it = info_.begin(); it != info_.end();)
    it = s_.Queue.Queue().IndexOf(it->first) == PlayQueue::kNone ? info_.erase(it) : std::next(it);
  // Reset redraws the rows from the row callbacks, then Follow scrolls to the current entry when
  // there is one.
  window_->Reset();
  const size_t current = s_.Queue.Current();
  if (current != PlayQueue::kNone) window_->Follow(current);
  repeatButton->SetSelected(s_.Queue.Queue().Repeat());
  shuffleButton->SetSelected(s_.Queue.Queue().Shuffle());
}

void QueueWindow::SetLength(PlayQueue::Id id, int64_t ms) {
  const size_t index = s_.Queue.Queue().IndexOf(id);
  // An id no longer in the queue is ignored, so a length that arrives after its entry was removed
  // adds no cache entry.
  if (index == PlayQueue::kNone) return;
  info_[id].lengthMs = ms;
  window_->RowsChanged(index, index);
}

void QueueWindow::SaveAs(const std::string& folder) {
  if (s_.Queue.Count() == 0) {
    app_.Say("The queue is empty: nothing to save");
    return;
  }
  std::string path = RequestSaveFile("Save queue as", "M3U8 playlist:m3u8;All Files:*", folder);
  if (path.empty()) return;  // cancelled
  // A name without an extension gets ".m3u8"; a name with any other extension is kept as typed.
  if (std::filesystem::path(path).extension().empty()) path += ".m3u8";
  std::vector<M3uItem> items;
  // Each entry is written with the same fallbacks the list shows, except that no file name stands
  // in for a missing title. Tags are read here for rows never drawn.
  for (size_t i = 0; i < s_.Queue.Count(); ++i) {
    const Info& info = InfoOf(i);
    const QueueEntry& e = s_.Queue.Queue().Entry(i);
    items.push_back({e, e.performer.empty() ? info.artist : e.performer, e.title.empty() ? info.title : e.title,
                     info.lengthMs});
  }
  std::string why;
  const std::string name = std::filesystem::path(path).filename().string();
  if (WriteM3u8(path, items, &why)) {
    app_.Say("Queue saved as \"" + name + "\"");
  } else {
    app_.Say("Cannot save the queue as \"" + name + "\": " + why);
  }
}
