// The queue window driven by real input: Q shows and hides it, a double-click or Enter plays an
// entry, Delete takes entries out, a drag moves them, a drop of files inserts them where it
// falls, the list follows the playing entry unless scrolled away, Repeat queue and Shuffle are
// the queue's, and "Save queue as…" writes M3U8 with relative paths.
#include <QAbstractItemView>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/queue_window.h"
#include "engine/frontend/channel_functions.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_list_window.h"
#include "platform/gui/gui_window.h"
#include "player_fixture.h"

namespace fs = std::filesystem;

namespace {

class QueueWindowTest : public PlayerTest {
 protected:
  // A queue of n one-second files "1 - t.wav", "2 - t.wav", ...; the first plays.
  void StartQueue(int n) {
    for (int i = 1; i <= n; ++i) files_.push_back(ConstantWav(std::to_string(i) + " - t.wav", 44100));
    state_.StartFile = files_[0];
    state_.StartQueue.assign(files_.begin() + 1, files_.end());
    Start();
    QuietTimer();
    ASSERT_NE(App().QueueView(), nullptr);
    PressKey(state_.MainWindow.get(), Qt::Key_Q);
    ASSERT_TRUE(List().Shown());
    QApplication::processEvents();
  }
  GuiListWindow& List() { return App().QueueView()->Window(); }
  QAbstractItemView* View() { return qobject_cast<QAbstractItemView*>(List().ListWidget()); }
  QPoint RowAt(size_t row) {
    int x = 0;
    int y = 0;
    List().RowCentre(row, &x, &y);
    return {x, y};
  }
  // The queue as file numbers in list order: "1 2 3".
  std::string Order() {
    std::string s;
    for (size_t i = 0; i < state_.Queue.Count(); ++i) {
      if (!s.empty()) s += ' ';
      s += fs::path(state_.Queue.Queue().Entry(i).path).filename().string().substr(0, 1);
    }
    return s;
  }
  std::string Playing() { return fs::path(state_.CurrentFile).filename().string().substr(0, 1); }
  void ClickRow(size_t row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::mouseClick(List().ListViewport(), Qt::LeftButton, mods, RowAt(row));
  }
  // A drop as a drag delivers it: enter, move and drop on the list at `at`.
  bool DropAt(QMimeData& data, QPoint at, Qt::DropActions actions) {
    QWidget* w = List().ListViewport();
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    return true;
  }
  std::vector<std::string> files_;
};

TEST_F(QueueWindowTest, QShowsAndHidesItAndTheButtonTipNamesTheKey) {
  StartQueue(3);
  EXPECT_NE(App().myplay->ToolTip().find("Q"), std::string::npos) << App().myplay->ToolTip();
  EXPECT_EQ(View()->model()->rowCount(), 3);
  EXPECT_EQ(View()->model()->index(1, 1).data().toString().toStdString(), "2 - t.wav");
  EXPECT_EQ(View()->model()->index(0, 4).data().toString().toStdString(), "00:00:01") << "the playing one's length";
  EXPECT_TRUE(View()->model()->index(0, 1).data(Qt::FontRole).value<QFont>().bold()) << "the playing one is marked";
  EXPECT_FALSE(View()->model()->index(1, 1).data(Qt::FontRole).value<QFont>().bold());
  QTest::keyClick(List().ListWidget(), Qt::Key_Q);  // in the queue window, which has the keyboard now
  EXPECT_FALSE(List().Shown());
  state_.MainWindow->Raise();  // the desktop hands the keyboard back to the main window
  QApplication::processEvents();
  PressKey(state_.MainWindow.get(), Qt::Key_Q);
  EXPECT_TRUE(List().Shown());
  // The main window keeps its fixed size.
  EXPECT_EQ(state_.MainWindow->Width(), 740);
}

TEST_F(QueueWindowTest, DoubleClickAndEnterPlayAnEntry) {
  StartQueue(4);
  ClickRow(2);  // a double-click as the desktop sends it: a click, then the second press
  QTest::mouseDClick(List().ListViewport(), Qt::LeftButton, Qt::NoModifier, RowAt(2));
  EXPECT_EQ(Playing(), "3");
  EXPECT_EQ(state_.MainWindow->Text(), "MV Player - 3 - t (3/4)");
  EXPECT_TRUE(View()->model()->index(2, 0).data(Qt::FontRole).value<QFont>().bold());
  ClickRow(1);
  QTest::keyClick(List().ListWidget(), Qt::Key_Return);
  EXPECT_EQ(Playing(), "2");
  EXPECT_TRUE(state_.Transport.Playing());
}

TEST_F(QueueWindowTest, DeleteTakesEntriesOutAndThePlayingOneGivesWayToTheNext) {
  StartQueue(5);
  ClickRow(1);
  ClickRow(3, Qt::ControlModifier);
  QTest::keyClick(List().ListWidget(), Qt::Key_Delete);
  EXPECT_EQ(Order(), "1 3 5");
  EXPECT_EQ(Playing(), "1");
  EXPECT_EQ(View()->model()->rowCount(), 3);
  ClickRow(0);  // the playing one
  QTest::keyClick(List().ListWidget(), Qt::Key_Delete);
  EXPECT_EQ(Order(), "3 5");
  EXPECT_EQ(Playing(), "3") << "the next plays";
  EXPECT_TRUE(state_.Transport.Playing());
  EXPECT_EQ(state_.MainWindow->Text(), "MV Player - 3 - t (1/2)");
}

// Paused, the playing entry taken out: still paused, and Play starts the one after it. The
// whole queue taken out: ended, whatever came before.
TEST_F(QueueWindowTest, EditsWhilePausedStayPausedAndAnEmptiedQueueHasEnded) {
  StartQueue(3);
  Click(App().myplay);
  ASSERT_EQ(state_.Transport.State, PlayState::kPaused);
  ClickRow(0);
  QTest::keyClick(List().ListWidget(), Qt::Key_Delete);
  EXPECT_EQ(Order(), "2 3");
  EXPECT_EQ(state_.Transport.State, PlayState::kPaused);
  EXPECT_EQ(App().myplay->Text(), "Play");
  Click(App().myplay);
  EXPECT_EQ(Playing(), "2");
  EXPECT_EQ(state_.Transport.State, PlayState::kPlaying);
  Click(App().myplay);
  ASSERT_EQ(state_.Transport.State, PlayState::kPaused);
  ClickRow(0);
  ClickRow(1, Qt::ShiftModifier);
  QTest::keyClick(List().ListWidget(), Qt::Key_Delete);
  EXPECT_EQ(Order(), "");
  EXPECT_EQ(state_.Transport.State, PlayState::kEnded);
  EXPECT_EQ(App().myplay->Text(), "Play");
  Ticks(3);  // an ended channel's ticks: nothing starts
  EXPECT_EQ(state_.Transport.State, PlayState::kEnded);
}

TEST_F(QueueWindowTest, ADragMovesEntriesAndADropOfFilesInsertsThem) {
  StartQueue(4);
  // Rows 1 and 2 dragged onto row 0: they go before it.
  ClickRow(1);
  ClickRow(2, Qt::ShiftModifier);
  const QModelIndexList dragged = View()->selectionModel()->selectedIndexes();
  std::unique_ptr<QMimeData> rows(View()->model()->mimeData(dragged));
  ASSERT_TRUE(DropAt(*rows, RowAt(0), Qt::MoveAction));
  EXPECT_EQ(Order(), "2 3 1 4");
  EXPECT_EQ(Playing(), "1");
  EXPECT_EQ(state_.MainWindow->Text(), "MV Player - 1 - t (3/4)");

  // Files from outside, dropped on row 1: inserted before it, in the order given.
  const std::string x = ConstantWav("8 - x.wav", 4410);
  const std::string y = ConstantWav("9 - y.wav", 4410);
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(x)), QUrl::fromLocalFile(QString::fromStdString(y))});
  ASSERT_TRUE(DropAt(files, RowAt(1), Qt::CopyAction));
  ASSERT_TRUE(SettleQueue());
  EXPECT_EQ(Order(), "2 8 9 3 1 4");
  EXPECT_EQ(Playing(), "1");
  // The next after the playing one is still 4: what was cued before the edit is not played.
  EXPECT_EQ(state_.Queue.Queue().Next(), 5u);
}

TEST_F(QueueWindowTest, TheListFollowsThePlayingEntryUnlessScrolledAway) {
  StartQueue(60);
  List().SetFrame(800, 40, 500, 260);
  QApplication::processEvents();
  QScrollBar* bar = static_cast<QAbstractItemView*>(View())->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the list needs scrolling";
  App().PlayEntry(50);
  EXPECT_TRUE(View()->viewport()->rect().contains(View()->visualRect(View()->model()->index(50, 0))));
  // The user scrolls to the top: the list stays there when the next entry plays.
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, 30));
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_TRUE(List().UserScrolled());
  App().GoNext();
  EXPECT_EQ(bar->value(), 0);
  EXPECT_FALSE(View()->viewport()->rect().contains(View()->visualRect(View()->model()->index(51, 0))));
}

TEST_F(QueueWindowTest, RepeatAndShuffleAreTheQueuesAndPlayStartsAnEndedQueueAgain) {
  StartQueue(3);
  Click(App().QueueView()->repeatButton);
  EXPECT_TRUE(state_.Queue.Queue().Repeat());
  Click(App().QueueView()->shuffleButton);
  EXPECT_TRUE(state_.Queue.Queue().Shuffle());
  EXPECT_EQ(Playing(), "1") << "the playing entry stays";
  Click(App().QueueView()->shuffleButton);
  Click(App().QueueView()->repeatButton);
  EXPECT_FALSE(state_.Queue.Queue().Repeat());
  EXPECT_FALSE(state_.Queue.Queue().Shuffle());

  // The last entry played to its end: Play starts the queue from its first entry.
  App().PlayEntry(2);
  SeekChannel(state_.CurrentChannel, 44100, kUnitFrames);
  Mix(2048);
  Ticks(3);
  ASSERT_FALSE(state_.Transport.Playing());
  Click(App().myplay);
  EXPECT_EQ(Playing(), "1");
  EXPECT_TRUE(state_.Transport.Playing());
}

TEST_F(QueueWindowTest, SaveQueueAsWritesM3u8WithPathsRelativeToThePlaylist) {
  StartQueue(2);
  fs::create_directories(dir_.File("lists"));
  answer_ = dir_.File("lists/mine");
  Click(App().QueueView()->saveButton);
  std::ifstream in(dir_.File("lists/mine.m3u8"));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "#EXTM3U\n#EXTINF:1,1 - t\n../1 - t.wav\n#EXTINF:-1,2 - t\n../2 - t.wav\n");
  EXPECT_EQ(state_.MainWindow->StatusText(), "Queue saved as \"mine.m3u8\"");
  answer_ = dir_.File("no/such/folder/q.m3u8");
  Click(App().QueueView()->saveButton);
  EXPECT_EQ(state_.MainWindow->StatusText().rfind("Cannot save the queue as \"q.m3u8\": ", 0), 0u)
      << state_.MainWindow->StatusText();
}

}  // namespace
