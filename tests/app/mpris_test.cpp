// The window on a private session bus (each test runs under dbus-run-session): what its
// media-player service reports, what its methods and writable properties do to the window,
// the signals it sends, and a second start of the program handing its file over.
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QObject>
#include <QWidget>
#include <QUrl>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <filesystem>

#include "app/mpris_service.h"
#include "app/window_handover.h"
#include "engine/frontend/channel_functions.h"
#include "engine/frontend/t_mv_device_driver.h"
#include "mpris_client.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_slider.h"
#include "platform/gui/gui_window.h"
#include "platform/t_audio_driver.h"
#include "player_fixture.h"
#include "support/child_process.h"
#include "support/codecs/flac_fixture.h"
#include "support/wav_writer.h"

// Records the signals the service sends.
class SignalRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QVariantMap> changed;   // changed properties of the Player interface, one map a signal
  QList<qlonglong> seeked;      // positions, µs

 public slots:
  void OnPropertiesChanged(const QString& interface, const QVariantMap& properties, const QStringList&) {
    if (interface == kPlayerInterface) changed.push_back(properties);
  }
  void OnSeeked(qlonglong position) { seeked.push_back(position); }
};

namespace {

QVariantMap AsMap(const QVariant& v) {
  if (v.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
  return v.toMap();
}

QString Url(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)).toString(); }

}  // namespace

class MprisTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    ASSERT_TRUE(client_.Connected()) << "no session bus: run the test under dbus-run-session";
  }
  // The window started with a 60 s constant WAV playing, its service on the bus.
  void StartPlaying() {
    state_.StartFile = ConstantWav("first.wav", 60 * 44100);
    Start();
    ASSERT_NE(state_.Media, nullptr);
    ASSERT_EQ(state_.Media->ServiceName(), kMprisService);
    ASSERT_NE(state_.CurrentChannel, nullptr);
  }
  qlonglong PositionMicros() { return client_.Get(kPlayerInterface, "Position").toLongLong(); }

  MprisClient client_;
};

TEST_F(MprisTest, PropertiesReadBackWhatTheWindowShows) {
  const std::string flac = dir_.File("tagged.flac");
  FlacEncoding enc;
  enc.frames = 3 * 44100;
  enc.tags = {"TITLE=Night Drive", "ARTIST=Ann", "ARTIST=Bo", "album=Roads"};
  ASSERT_TRUE(WriteFile(flac, EncodeFlac(enc)));
  state_.StartFile = flac;
  Start();
  ASSERT_NE(state_.CurrentChannel, nullptr);

  const struct {
    QString interface, name;
    QVariant value;
  } cases[] = {
      {kRootInterface, "Identity", QString("MV Player")},
      {kRootInterface, "DesktopEntry", QString(MV_APP_ID)},
      {kRootInterface, "CanRaise", true},
      {kRootInterface, "CanQuit", false},
      {kRootInterface, "SupportedUriSchemes", QStringList{"file"}},
      {kPlayerInterface, "PlaybackStatus", QString("Playing")},
      {kPlayerInterface, "LoopStatus", QString("None")},
      {kPlayerInterface, "Rate", 1.0},
      {kPlayerInterface, "MinimumRate", 0.9},
      {kPlayerInterface, "MaximumRate", 1.1},
      {kPlayerInterface, "Volume", 1.0},
      {kPlayerInterface, "CanGoNext", false},
      {kPlayerInterface, "CanGoPrevious", false},
      {kPlayerInterface, "CanPlay", true},
      {kPlayerInterface, "CanPause", true},
      {kPlayerInterface, "CanSeek", true},
      {kPlayerInterface, "CanControl", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    EXPECT_EQ(client_.Get(c.interface, c.name), c.value);
  }
  const QStringList mime = client_.Get(kRootInterface, "SupportedMimeTypes").toStringList();
  for (const char* type : {"audio/x-wav", "audio/flac", "audio/ogg", "audio/x-it", "audio/x-mpegurl", "application/x-cue"}) EXPECT_TRUE(mime.contains(type)) << type;

  const QVariantMap meta = AsMap(client_.Get(kPlayerInterface, "Metadata"));
  EXPECT_EQ(meta.value("xesam:title").toString(), "Night Drive");
  EXPECT_EQ(meta.value("xesam:artist").toStringList(), QStringList{"Ann, Bo"});
  EXPECT_EQ(meta.value("xesam:album").toString(), "Roads");
  EXPECT_EQ(meta.value("mpris:length").toLongLong(), 3000000);
  EXPECT_EQ(meta.value("xesam:url").toString(), Url(flac));
  EXPECT_TRUE(meta.value("mpris:trackid").value<QDBusObjectPath>().path().startsWith("/org/mpris/MediaPlayer2/"));
}

TEST_F(MprisTest, UntaggedFileIsTitledByItsNameAndNothingLoadedIsNoTrack) {
  Start();
  QVariantMap meta = AsMap(client_.Get(kPlayerInterface, "Metadata"));
  EXPECT_EQ(meta.value("mpris:trackid").value<QDBusObjectPath>().path(), "/org/mpris/MediaPlayer2/TrackList/NoTrack");
  EXPECT_EQ(client_.Get(kPlayerInterface, "PlaybackStatus").toString(), "Stopped");
  EXPECT_EQ(client_.Get(kPlayerInterface, "CanPlay"), false);

  ASSERT_EQ(App().OpenAudio(ConstantWav("plain tone.wav", 44100), 0), 0);
  meta = AsMap(client_.Get(kPlayerInterface, "Metadata"));
  EXPECT_EQ(meta.value("xesam:title").toString(), "plain tone.wav");
  EXPECT_FALSE(meta.contains("xesam:artist"));
}

// Each writable property, set from the bus, moves the control that steers it, and reads back.
TEST_F(MprisTest, WritablePropertiesMoveTheControls) {
  StartPlaying();
  const struct {
    const char* name;
    QVariant value;
    QVariant readBack;
    std::function<void()> check;
  } cases[] = {
      {"Volume", 0.5, 10.0 / 19.0, [&] { EXPECT_EQ(state_.VolumeSlider->Value(), 10); }},
      {"Volume", 2.0, 1.0, [&] { EXPECT_EQ(state_.VolumeSlider->Value(), 19); }},
      {"LoopStatus", "Track", "Track", [&] { EXPECT_EQ(App().mylop->Text(), ">Loop<"); }},
      {"LoopStatus", "None", "None", [&] { EXPECT_EQ(App().mylop->Text(), "Loop"); }},
      {"Rate", 0.9, 0.9, [&] { EXPECT_TRUE(App().mydivdue->Selected()); }},
      {"Rate", 1.1, 1.1, [&] {  // from Slow straight to Fast: Slow is let go
         EXPECT_TRUE(App().myperdue->Selected());
         EXPECT_FALSE(App().mydivdue->Selected());
       }},
      {"Rate", 1.0, 1.0, [&] {
         EXPECT_FALSE(App().myperdue->Selected());
         EXPECT_FALSE(App().mydivdue->Selected());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.value.toString().toStdString());
    const QDBusMessage r = client_.Set(kPlayerInterface, c.name, c.value);
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    c.check();
    const QVariant back = client_.Get(kPlayerInterface, c.name);
    if (c.readBack.typeId() == QMetaType::Double) {
      EXPECT_NEAR(back.toDouble(), c.readBack.toDouble(), 1e-9);
    } else {
      EXPECT_EQ(back, c.readBack);
    }
  }
  EXPECT_EQ(client_.Set(kPlayerInterface, "LoopStatus", "Sideways").errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(client_.Set(kPlayerInterface, "PlaybackStatus", "Paused").errorName(),
            "org.freedesktop.DBus.Error.PropertyReadOnly");
}

TEST_F(MprisTest, TransportMethodsActLikeThePlayButton) {
  StartPlaying();
  ASSERT_EQ(client_.Call(kPlayerInterface, "PlayPause").type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(App().myplay->Text(), "Play");
  EXPECT_FALSE(App().myload->Enabled()) << "as after a click on Pause";
  EXPECT_EQ(client_.Get(kPlayerInterface, "PlaybackStatus").toString(), "Paused");

  client_.Call(kPlayerInterface, "Pause");  // already paused: stays so
  EXPECT_EQ(App().myplay->Text(), "Play");
  client_.Call(kPlayerInterface, "Play");
  EXPECT_EQ(App().myplay->Text(), "Pause");
  client_.Call(kPlayerInterface, "Play");  // already playing: stays so
  EXPECT_EQ(App().myplay->Text(), "Pause");
  EXPECT_EQ(client_.Get(kPlayerInterface, "PlaybackStatus").toString(), "Playing");

  Mix(44100);
  ASSERT_GT(GetChannelPosition(state_.CurrentChannel, kUnitFrames), 0);
  client_.Call(kPlayerInterface, "Stop");
  EXPECT_EQ(App().myplay->Text(), "Play");
  EXPECT_EQ(GetChannelPosition(state_.CurrentChannel, kUnitFrames), 0);
  EXPECT_EQ(client_.Get(kPlayerInterface, "PlaybackStatus").toString(), "Stopped");
  client_.Call(kPlayerInterface, "PlayPause");
  EXPECT_EQ(client_.Get(kPlayerInterface, "PlaybackStatus").toString(), "Playing");
}

TEST_F(MprisTest, SeekAndSetPositionMoveThePositionAndSignalSeeked) {
  StartPlaying();
  SignalRecorder rec;
  ASSERT_TRUE(client_.Bus().connect(kMprisService, kMprisPath, kPlayerInterface, "Seeked", &rec, SLOT(OnSeeked(qlonglong))));
  // The slider's step, µs: a seek lands on the start of a step, and positions are whole ms.
  const qlonglong block = 1000000LL * kSliderBlock / 44100 + 1000;

  client_.Call(kPlayerInterface, "Seek", {qlonglong(20000000)});
  EXPECT_NEAR(PositionMicros(), 20000000, block);
  client_.Call(kPlayerInterface, "Seek", {qlonglong(-5000000)});
  EXPECT_NEAR(PositionMicros(), 15000000, block);
  client_.Call(kPlayerInterface, "Seek", {qlonglong(-60000000)});  // before the start: the start
  EXPECT_EQ(PositionMicros(), 0);

  const QString track = AsMap(client_.Get(kPlayerInterface, "Metadata")).value("mpris:trackid").value<QDBusObjectPath>().path();
  client_.Call(kPlayerInterface, "SetPosition", {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(42000000)});
  EXPECT_NEAR(PositionMicros(), 42000000, block);
  // Another track's id, or a position past the end, is ignored.
  client_.Call(kPlayerInterface, "SetPosition",
               {QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/mvplayer/track/999")), qlonglong(1000000)});
  client_.Call(kPlayerInterface, "SetPosition", {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(61000000)});
  EXPECT_NEAR(PositionMicros(), 42000000, block);

  ASSERT_TRUE(MprisClient::RunUntil([&] { return rec.seeked.size() >= 4; }));
  EXPECT_NEAR(rec.seeked[0], 20000000, block);
  EXPECT_NEAR(rec.seeked[3], 42000000, block);
}

// Numbers from anyone on the bus: the extremes of each type are clamped or refused, never
// summed past their range (the sanitizer build aborts on a signed overflow).
TEST_F(MprisTest, HostileNumbersAreClampedOrRefused) {
  StartPlaying();
  const qlonglong block = 1000000LL * kSliderBlock / 44100 + 1000;
  const qlonglong end = 60000000;
  const QString track = AsMap(client_.Get(kPlayerInterface, "Metadata")).value("mpris:trackid").value<QDBusObjectPath>().path();
  const QVariant id = QVariant::fromValue(QDBusObjectPath(track));
  const struct {
    const char* name;
    QString member;
    QVariantList args;
    qlonglong position;  // where it is after the call
  } seeks[] = {
      {"Seek(INT64_MAX) from 0", "Seek", {qlonglong(INT64_MAX)}, end},
      {"Seek(INT64_MIN) from the end", "Seek", {qlonglong(INT64_MIN)}, 0},
      {"Seek(30 s)", "Seek", {qlonglong(30000000)}, 30000000},
      {"Seek(INT64_MAX) from 30 s", "Seek", {qlonglong(INT64_MAX)}, end},
      {"Seek(INT64_MIN + 1)", "Seek", {qlonglong(INT64_MIN + 1)}, 0},
      {"SetPosition(10 s)", "SetPosition", {id, qlonglong(10000000)}, 10000000},
      {"SetPosition(INT64_MAX): ignored", "SetPosition", {id, qlonglong(INT64_MAX)}, 10000000},
      {"SetPosition(INT64_MIN): ignored", "SetPosition", {id, qlonglong(INT64_MIN)}, 10000000},
      {"SetPosition(-1): ignored", "SetPosition", {id, qlonglong(-1)}, 10000000},
  };
  for (const auto& c : seeks) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(client_.Call(kPlayerInterface, c.member, c.args).type(), QDBusMessage::ReplyMessage);
    EXPECT_NEAR(PositionMicros(), c.position, block);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    QVariant value;
    bool refused;
  } values[] = {
      {"Rate", nan, true},          {"Rate", inf, true},     {"Rate", -inf, true},
      {"Rate", -1.0, false},        {"Rate", 0.0, false},    {"Rate", 1e308, false},
      {"Volume", nan, true},        {"Volume", inf, true},   {"Volume", -1.0, false},
      {"Volume", 1e308, false},     {"Volume", -1e308, false},
      {"Volume", qlonglong(INT64_MIN), false},
  };
  for (const auto& c : values) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value.toDouble()));
    const QDBusMessage r = client_.Set(kPlayerInterface, c.name, c.value);
    EXPECT_EQ(r.type() == QDBusMessage::ErrorMessage, c.refused) << r.errorMessage().toStdString();
    const double back = client_.Get(kPlayerInterface, c.name).toDouble();
    EXPECT_TRUE(std::isfinite(back));
    EXPECT_GE(back, 0.0);
  }
  // An empty hand-over answers its own error, not whatever the status bar said last.
  QDBusMessage open = QDBusMessage::createMethodCall(kMprisService, kMprisPath, QString(kQueueInterface), "Open");
  open.setArguments({QStringList{}, true});
  QDBusPendingCall pending = client_.Bus().asyncCall(open, 10000);
  ASSERT_TRUE(MprisClient::RunUntil([&] { return pending.isFinished(); }, 11000));
  EXPECT_EQ(pending.reply().type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(pending.reply().errorMessage(), "no files given");
}

TEST_F(MprisTest, PropertiesChangedArrivesForAPauseAFileThatEndsAndVolume) {
  state_.StartFile = ConstantWav("short.wav", 4410);
  Start();
  QuietTimer();
  SignalRecorder rec;
  ASSERT_TRUE(client_.Bus().connect(kMprisService, kMprisPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                    &rec, SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList))));
  const auto heard = [&](const char* name, const QVariant& value) {
    return MprisClient::RunUntil([&] {
      for (const QVariantMap& m : rec.changed)
        if (m.value(name) == value) return true;
      return false;
    });
  };

  Click(App().myplay);  // the window's own button: the bus hears of it too
  EXPECT_TRUE(heard("PlaybackStatus", "Paused"));
  Click(App().myplay);
  EXPECT_TRUE(heard("PlaybackStatus", "Playing"));
  Emit(GadgetAction, state_.VolumeSlider, 0);  // no channel needed to move the slider's value
  state_.VolumeSlider->SetValue(0);
  Emit(GadgetAction, state_.VolumeSlider, 0);
  EXPECT_TRUE(heard("Volume", 0.0));
  Mix(8820);  // plays to its end
  Ticks(20);
  EXPECT_TRUE(heard("PlaybackStatus", "Stopped"));
  for (const QVariantMap& m : rec.changed) EXPECT_FALSE(m.contains("Position")) << "Position is never signalled";
}

TEST_F(MprisTest, OpenUriPlaysLocalFilesOnlyAndRaiseShowsTheWindow) {
  StartPlaying();
  const std::string second = ConstantWav("second.wav", 44100, 1000, 1000);
  ASSERT_EQ(client_.Call(kPlayerInterface, "OpenUri", {Url(second)}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(state_.CurrentFile, second);
  EXPECT_EQ(App().myplay->Text(), "Pause");
  EXPECT_EQ(AsMap(client_.Get(kPlayerInterface, "Metadata")).value("xesam:title").toString(), "second.wav");

  const std::string junk = JunkFile("junk.wav");
  const struct {
    QString uri;
    const char* error;
  } refused[] = {
      {"http://example.org/a.wav", "org.freedesktop.DBus.Error.InvalidArgs"},
      {"file://otherhost" + QString::fromStdString(second), "org.freedesktop.DBus.Error.InvalidArgs"},
      {Url(dir_.File("missing.wav")), "org.freedesktop.DBus.Error.Failed"},
      {"", "org.freedesktop.DBus.Error.InvalidArgs"},
      {Url(junk), "org.freedesktop.DBus.Error.Failed"},  // a local file that does not play
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.uri.toStdString());
    EXPECT_EQ(client_.Call(kPlayerInterface, "OpenUri", {r.uri}).errorName(), r.error);
    EXPECT_EQ(state_.CurrentFile, second) << "the file in hand plays on";
  }
  EXPECT_NE(state_.MainWindow->StatusText().find("Cannot play \"junk.wav\""), std::string::npos);
  // A folder is handed over as the queue of its playable files, in name order.
  ASSERT_EQ(client_.Call(kPlayerInterface, "OpenUri", {Url(dir_.path().string())}).type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(SettleQueue());
  EXPECT_EQ(state_.CurrentFile, dir_.File("first.wav"));

  state_.MainWindow->NativeWidget()->showMinimized();
  ASSERT_EQ(client_.Call(kRootInterface, "Raise").type(), QDBusMessage::ReplyMessage);
  EXPECT_FALSE(state_.MainWindow->NativeWidget()->isMinimized());
}

// A second start of the program finds this window on the bus: with a file (named relative to
// its own working folder) it hands the file over, without one it raises the window; both end
// at once with 0. With --new-window it opens a window of its own beside this one instead.
TEST_F(MprisTest, SecondStartHandsItsFileOverAndExits) {
  StartPlaying();
  const std::string second = ConstantWav("second.wav", 44100);
  const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};
  // Runs the GUI here (the window must answer the child) until the child has exited.
  const auto finish = [](Child& child) {
    const bool exited = MprisClient::RunUntil(
        [&] {
          siginfo_t info{};
          return waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                 info.si_pid == child.pid();
        },
        30000);
    EXPECT_TRUE(exited) << "the second start is still running";
    return child.Wait();
  };

  Child withFile({MV_PLAYER, std::filesystem::path(second).filename().string()}, env);  // cwd: dir_
  ChildResult r = finish(withFile);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(state_.CurrentFile, second);
  EXPECT_EQ(App().myplay->Text(), "Pause");

  state_.MainWindow->NativeWidget()->showMinimized();
  Child withoutFile({MV_PLAYER}, env);
  r = finish(withoutFile);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(state_.MainWindow->NativeWidget()->isMinimized());

  Child missing({MV_PLAYER, dir_.File("missing.wav")}, env);
  r = finish(missing);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("Cannot play \"missing.wav\": No such file or directory"), std::string::npos) << r.err;

  // Without a display (over ssh, from a script) the file is handed over all the same. (Later
  // than a moment after the last hand-over, which it would join.)
  MprisClient::RunUntil([] { return false; }, 1200);
  const std::string third = ConstantWav("third.wav", 44100);
  Child headless({MV_PLAYER, std::filesystem::path(third).filename().string()},
                 {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"});
  r = finish(headless);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(state_.CurrentFile, third);
  Child headlessMissing({MV_PLAYER, dir_.File("missing.wav")},
                        {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"});
  r = finish(headlessMissing);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;

  // Its own window, on the bus under a name of its own; this one keeps its file.
  Child own({MV_PLAYER, "--new-window", JunkFile("other.wav")}, env);
  const QString ownName = QString(kMprisService) + ".instance" + QString::number(own.pid());
  EXPECT_TRUE(MprisClient::RunUntil([&] { return client_.Bus().interface()->isServiceRegistered(ownName).value(); },
                                    30000));
  EXPECT_EQ(state_.CurrentFile, third);
  own.Signal(SIGTERM);
  own.Wait();
}

#include "mpris_test.moc"

namespace {

// A window whose output has no device plays nothing: a file it would be playing is Paused on
// the bus, never Playing.
TEST_F(MprisTest, NothingHeardWithoutADeviceIsPausedNotPlaying) {
  setenv("PULSE_SERVER", "unix:/nonexistent/mvplayer-no-server", 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  state_.OutputDriver = kDefaultOutputDriver;
  StartPlaying();
  EXPECT_EQ(CurrentSoundServerState(), SoundServerState::NoDevice);
  EXPECT_TRUE(state_.Transport.Playing()) << "the file is meant to play";
  EXPECT_EQ(client_.Get(kPlayerInterface, "PlaybackStatus").toString(), "Paused");
  if (TAudioDriver* driver = CurrentAudioDriver()) driver->Shutdown();
  unsetenv("PULSE_SERVER");
}

}  // namespace
