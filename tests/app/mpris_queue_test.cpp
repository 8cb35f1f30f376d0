// The queue on the session bus, through a client on a connection of its own: LoopStatus and
// Shuffle follow Loop, Repeat queue and Shuffle (and set them), and the TrackList interface
// lists the queue, plays, adds and removes entries and signals what changed.
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QObject>
#include <QUrl>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/mpris_service.h"
#include "app/queue_window.h"
#include "mpris_client.h"
#include "platform/gui/gui_button.h"
#include "player_fixture.h"

namespace fs = std::filesystem;

// Turns each TrackList signal into a string, appended in the order the signals arrive, so a test
// can check both which changes were signalled and their order.
class TrackListRecorder : public QObject {
  Q_OBJECT
 public:
  QStringList events;  // "added <after>", "removed", "replaced <count>"

 public slots:
  // Only the last path segment of the "after" id is kept, which the test compares with the same
  // segment of the entry it inserted after.
  void OnAdded(const QVariantMap&, const QDBusObjectPath& after) { events << "added " + after.path().section('/', -1); }
  void OnRemoved(const QDBusObjectPath&) { events << "removed"; }
  void OnReplaced(const QList<QDBusObjectPath>& tracks, const QDBusObjectPath&) {
    events << "replaced " + QString::number(tracks.size());
  }
};

namespace {

const QString kTrackList = QStringLiteral("org.mpris.MediaPlayer2.TrackList");

// The list may arrive still marshalled as a QDBusArgument or already converted, so both forms are
// read.
QList<QDBusObjectPath> Paths(const QVariant& v) {
  if (v.canConvert<QDBusArgument>()) return qdbus_cast<QList<QDBusObjectPath>>(v.value<QDBusArgument>());
  return v.value<QList<QDBusObjectPath>>();
}

class MprisQueue : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    // Skipped rather than failed, because every check below needs the bus.
    if (!client_.Connected()) GTEST_SKIP() << "no session bus: run the test under dbus-run-session";
    for (int i = 1; i <= 3; ++i) files_.push_back(ConstantWav(std::to_string(i) + " - t.wav", 44100));
    state_.StartFile = files_[0];
    state_.StartQueue = {files_[1], files_[2]};
    // The first file plays and the other two are queued, so Tracks starts with three entries.
    Start();
    // The timer is quiet, so queue work happens only when a test polls for it.
    QuietTimer();
    ASSERT_NE(state_.Media, nullptr);
  }
  QList<QDBusObjectPath> Tracks() { return Paths(client_.Get(kTrackList, "Tracks")); }
  // The file's leading digit, for example "3" for "3 - t.wav".
  std::string Playing() { return fs::path(state_.CurrentFile).filename().string().substr(0, 1); }
  // Queue.Open: answered once the window has read the files, which it does on its ticks (the
  // timer here is quiet: the test takes them).
  QDBusMessage HandOver(const std::string& file) {
    QDBusMessage open = QDBusMessage::createMethodCall(kMprisService, kMprisPath, QStringLiteral(MV_APP_ID ".Queue"), "Open");
    // A one-file list, with false as the second argument.
    open.setArguments({QStringList{QString::fromStdString(file)}, false});
    QDBusPendingCall pending = client_.Bus().asyncCall(open, 10000);
    MprisClient::RunUntil([&] {
      // PollQueueBuild runs on every round because Open is only answered once the queue has been
      // built.
      App().PollQueueBuild();
      return pending.isFinished();
    }, 11000);
    return pending.reply();
  }
  MprisClient client_;
  std::vector<std::string> files_;
};

TEST_F(MprisQueue, LoopStatusAndShuffleFollowAndSetTheQueue) {
  QueueWindow& q = *App().QueueView();
  const struct {
    const char* set;
    bool loop;
    bool repeat;
  } cases[] = {{"Playlist", false, true}, {"Track", true, true}, {"None", false, false},
               {"Track", true, false},    {"Playlist", false, true}, {"None", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(client_.Set(kPlayerInterface, "LoopStatus", QString(c.set)).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(client_.Get(kPlayerInterface, "LoopStatus").toString(), QString(c.set));
    EXPECT_EQ(App().mylop->Selected(), c.loop);
    EXPECT_EQ(q.repeatButton->Selected(), c.repeat);
    EXPECT_EQ(state_.Queue.Queue().Repeat(), c.repeat);
  }
  // A value outside the three names is refused with an error.
  EXPECT_EQ(client_.Set(kPlayerInterface, "LoopStatus", QString("Always")).type(), QDBusMessage::ErrorMessage);

  EXPECT_EQ(client_.Get(kPlayerInterface, "Shuffle"), QVariant(false));
  EXPECT_EQ(client_.Set(kPlayerInterface, "Shuffle", true).type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(state_.Queue.Queue().Shuffle());
  EXPECT_TRUE(q.shuffleButton->Selected());
  EXPECT_EQ(client_.Get(kPlayerInterface, "Shuffle"), QVariant(true));
  EXPECT_EQ(Playing(), "1") << "the playing entry stays";
  // Toggling in the window flips the value the bus reports back to false.
  Click(q.shuffleButton);  // the window's toggle is what the bus reports
  EXPECT_EQ(client_.Get(kPlayerInterface, "Shuffle"), QVariant(false));
  // A string is refused: Shuffle only takes a boolean.
  EXPECT_EQ(client_.Set(kPlayerInterface, "Shuffle", QString("yes")).type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(client_.Get(kRootInterface, "HasTrackList"), QVariant(true));
}

TEST_F(MprisQueue, TheTrackListListsPlaysAddsAndRemovesEntries) {
  TrackListRecorder rec;
  for (const char* name : {"TrackAdded", "TrackRemoved", "TrackListReplaced"}) {
    const QString slot = QString(name) == "TrackAdded"     ? SLOT(OnAdded(QVariantMap, QDBusObjectPath))
                         : QString(name) == "TrackRemoved" ? SLOT(OnRemoved(QDBusObjectPath))
                                                           : SLOT(OnReplaced(QList<QDBusObjectPath>, QDBusObjectPath));
    // Each signal is tied to the slot whose signature matches its arguments.
    ASSERT_TRUE(client_.Bus().connect(kMprisService, kMprisPath, kTrackList, name, &rec, slot.toLatin1().constData()))
        << name;
  }
  QList<QDBusObjectPath> tracks = Tracks();
  ASSERT_EQ(tracks.size(), 3);

  // Metadata of each, in the order asked; an unknown id is left out.
  QList<QDBusObjectPath> asked = {tracks[2], QDBusObjectPath("/org/mpris/MediaPlayer2/mvplayer/track/999"), tracks[0]};
  const QDBusMessage reply = client_.Call(kTrackList, "GetTracksMetadata", {QVariant::fromValue(asked)});
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  const QList<QVariantMap> meta = qdbus_cast<QList<QVariantMap>>(reply.arguments().value(0).value<QDBusArgument>());
  ASSERT_EQ(meta.size(), 2);
  EXPECT_EQ(meta[0].value("xesam:title").toString(), "3 - t.wav");
  EXPECT_EQ(meta[0].value("mpris:trackid").value<QDBusObjectPath>(), tracks[2]);
  EXPECT_EQ(meta[1].value("xesam:title").toString(), "1 - t.wav");
  // In this setup, only the playing entry has its length read.
  EXPECT_EQ(meta[1].value("mpris:length").toLongLong(), 1000000) << "the playing one's length is known";

  // GoTo plays it; Metadata's trackid is the list's.
  EXPECT_EQ(client_.Call(kTrackList, "GoTo", {QVariant::fromValue(tracks[2])}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(Playing(), "3");
  QVariant m = client_.Get(kPlayerInterface, "Metadata");
  const QVariantMap now = m.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(m.value<QDBusArgument>()) : m.toMap();
  EXPECT_EQ(now.value("mpris:trackid").value<QDBusObjectPath>(), tracks[2]);

  // RemoveTrack and AddTrack, each signalled.
  EXPECT_EQ(client_.Call(kTrackList, "RemoveTrack", {QVariant::fromValue(tracks[0])}).type(), QDBusMessage::ReplyMessage);
  // After the remove, the queue is [2, 3].
  EXPECT_EQ(state_.Queue.Count(), 2u);
  const std::string extra = ConstantWav("4 - t.wav", 4410);
  const QString uri = QUrl::fromLocalFile(QString::fromStdString(extra)).toString();
  // The new file goes in after entry 2, making [2, 4, 3], so it ends up at index 1. The final
  // false leaves entry 3 playing.
  EXPECT_EQ(client_.Call(kTrackList, "AddTrack", {uri, QVariant::fromValue(tracks[1]), false}).type(),
            QDBusMessage::ReplyMessage);
  ASSERT_TRUE(SettleQueue());
  EXPECT_EQ(fs::path(state_.Queue.Queue().Entry(1).path).filename(), "4 - t.wav");
  EXPECT_EQ(Playing(), "3");
  // The remove is signalled before the add, and the add names tracks[1] as the entry it follows.
  ASSERT_TRUE(MprisClient::RunUntil([&] { return rec.events.size() >= 2; }));
  EXPECT_EQ(rec.events.value(0), "removed");
  EXPECT_EQ(rec.events.value(1), "added " + tracks[1].path().section('/', -1));
  EXPECT_EQ(Tracks().size(), 3);
  // Refused: an unknown track, a remote address.
  EXPECT_EQ(client_.Call(kTrackList, "GoTo", {QVariant::fromValue(tracks[0])}).type(), QDBusMessage::ErrorMessage);
  // Only local file URIs are taken.
  EXPECT_EQ(client_.Call(kTrackList, "AddTrack", {QString("http://example.org/a.flac"),
                                                   QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack")), false})
                .type(),
            QDBusMessage::ErrorMessage);

  // A move is a new list.
  App().MoveInQueue({2}, 0);
  ASSERT_TRUE(MprisClient::RunUntil([&] { return rec.events.size() >= 3; }));
  EXPECT_EQ(rec.events.value(2), "replaced 3");
}

// Files handed over by starts a moment apart join one queue, in the order they came; later
// ones replace it.
TEST_F(MprisQueue, HandOversAMomentApartJoinOneQueue) {
  const std::string x = ConstantWav("8 - x.wav", 4410);
  const std::string y = ConstantWav("9 - y.wav", 4410);
  const std::string z = ConstantWav("7 - z.wav", 4410);
  // The two hand-overs come right after each other, so they join one queue with x first.
  for (const std::string& f : {x, y}) EXPECT_EQ(HandOver(f).type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(SettleQueue());
  ASSERT_EQ(state_.Queue.Count(), 2u);
  EXPECT_EQ(state_.Queue.Queue().Entry(0).path, x);
  EXPECT_EQ(state_.Queue.Queue().Entry(1).path, y);
  EXPECT_EQ(state_.CurrentFile, x);
  // The condition never holds, so this just runs the GUI for 1.2 s, putting the next hand-over far
  // enough apart to start a new queue.
  MprisClient::RunUntil([] { return false; }, 1200);
  EXPECT_EQ(HandOver(z).type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(SettleQueue());
  // z replaces the queue instead of joining it.
  EXPECT_EQ(state_.Queue.Count(), 1u);
  EXPECT_EQ(state_.CurrentFile, z);
}

}  // namespace

#include "mpris_queue_test.moc"
