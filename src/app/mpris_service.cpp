/*
 * Puts the player on the session D-Bus as an MPRIS media player with a track list, plus a queue
 * interface that later starts of the program use to hand over files. A virtual object answers
 * every call on its path by hand. Properties are a table of getter and setter lambdas, and methods
 * act by pressing the window's buttons and moving its sliders, as a user would. After each handled
 * call and after window events (timer ticks only every fourteenth), SignalChanges compares
 * property values with those last sent and emits PropertiesChanged and track-list signals for the
 * differences.
 */
#include "app/mpris_service.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <cmath>
#include <optional>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "app/app_state.h"
#include "app/queue_window.h"
#include "app/t_app.h"
#include "app/window_handover.h"
#include "engine/frontend/channel_functions.h"
#include "engine/frontend/format_table.h"
#include "engine/frontend/music_file_tags.h"
#include "engine/frontend/playlist_kinds.h"
#include "engine/frontend/t_mv_device_driver.h"
#include "platform/event_hooks.h"
#include "platform/gui/gui_button.h"
#include "platform/gui/gui_shortcut.h"
#include "platform/gui/gui_slider.h"
#include "platform/gui/gui_window.h"

namespace {

const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kTrackListInterface = QStringLiteral("org.mpris.MediaPlayer2.TrackList");
// The path that means no track. It is the current track while nothing plays, and the AfterTrack of
// an entry added at the front.
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
// An entry's track path is this prefix followed by its queue id, e.g. ".../track/42" for id 42.
const QString kTrackPrefix = QStringLiteral("/org/mpris/MediaPlayer2/mvplayer/track/");
// Files handed over within this time of the last hand-over join its queue.
constexpr std::chrono::milliseconds kJoinMoment{1000};
// The bus lists at most this many entries of a long queue: those around the playing one.
constexpr size_t kMaxBusTracks = 1000;
// With entry 350 current, the bus lists entries from 250 on.
constexpr size_t kBusTracksBefore = 100;

constexpr double kSlowRate = 0.9;  // what Slow and Fast play at
constexpr double kFastRate = 1.1;
constexpr int kVolumeTop = 19;     // the Main slider's top, full volume
// While files play, changes that come without an event of their own (a file that ended) are
// looked for every this many timer ticks (about ten times a second).
constexpr int kTicksBetweenChecks = 14;

// Returned as the object's introspection. Callers learn the method and property signatures from
// it, so it has to agree with what handleMessage and the property table answer.
const char kIntrospection[] = R"(
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="LoopStatus" type="s" access="readwrite"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
    <property name="Shuffle" type="b" access="readwrite"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.TrackList">
    <method name="GetTracksMetadata">
      <arg direction="in" name="TrackIds" type="ao"/>
      <arg direction="out" name="Metadata" type="aa{sv}"/>
    </method>
    <method name="AddTrack">
      <arg direction="in" name="Uri" type="s"/>
      <arg direction="in" name="AfterTrack" type="o"/>
      <arg direction="in" name="SetAsCurrent" type="b"/>
    </method>
    <method name="RemoveTrack"><arg direction="in" name="TrackId" type="o"/></method>
    <method name="GoTo"><arg direction="in" name="TrackId" type="o"/></method>
    <signal name="TrackListReplaced">
      <arg name="Tracks" type="ao"/>
      <arg name="CurrentTrack" type="o"/>
    </signal>
    <signal name="TrackAdded">
      <arg name="Metadata" type="a{sv}"/>
      <arg name="AfterTrack" type="o"/>
    </signal>
    <signal name="TrackRemoved"><arg name="TrackId" type="o"/></signal>
    <signal name="TrackMetadataChanged">
      <arg name="TrackId" type="o"/>
      <arg name="Metadata" type="a{sv}"/>
    </signal>
    <property name="Tracks" type="ao" access="read"/>
    <property name="CanEditTracks" type="b" access="read"/>
  </interface>
  <interface name=")" MV_APP_ID R"(.Queue">
    <method name="Open"><arg direction="in" name="Files" type="as"/><arg direction="in" name="Enqueue" type="b"/></method>
  </interface>
)";

// The MIME types of the playable formats, then those of the playlists, for SupportedMimeTypes.
QStringList MimeTypes() {
  QStringList types;
  for (const std::string& type : MvFormatMimeTypes()) types.append(QString::fromStdString(type));
  for (const std::string& type : MvPlaylistMimeTypes()) types.append(QString::fromStdString(type));
  return types;
}

}  // namespace

// The object behind kMprisPath. It keeps the values and the track ids it last sent, so that only
// changes are signalled.
class MprisService::BusObject final : public QDBusVirtualObject {
 public:
  explicit BusObject(AppState& s);

  QString introspect(const QString&) const override { return QString::fromLatin1(kIntrospection); }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  // Sends PropertiesChanged for every property whose value differs from the one last sent.
  void SignalChanges();
  void SignalSeeked();
  // TrackListReplaced, TrackAdded and TrackRemoved for what changed since last told.
  void SignalTrackList();
  TApp& app() { return app_; }
  // The shortcuts and controls whose events move the position.
  bool Seeks(const TObject* source) const;

  QDBusConnection bus = QDBusConnection::sessionBus();
  QString service;
  // Timer ticks since the last check for changes; AfterEvent resets it.
  int ticks = 0;
  // When the last hand-over arrived; empty until the first one.
  std::optional<std::chrono::steady_clock::time_point> lastHandOver;

 private:
  // One property: its getter, and for a writable one its setter, which answers an error
  // text for a value it refuses (empty when it took it).
  struct Property {
    QString interface;
    QString name;
    std::function<QVariant()> get;
    std::function<QString(const QVariant&)> set;
    bool signalsChange = true;  // Position changes all the time and is never signalled
  };

  void AddProperties();
  const Property* Find(const QString& interface, const QString& name) const;
  QVariantMap All(const QString& interface, bool signalledOnly) const;
  bool HandleProperties(const QDBusMessage& m, const QDBusConnection& c);
  bool HandleRoot(const QString& member);
  bool HandlePlayer(const QDBusMessage& m, const QDBusConnection& c);
  bool HandleTrackList(const QDBusMessage& m, const QDBusConnection& c);

  // The queue on the bus: entries named by their ids, which stay with them across edits.
  static QString TrackPathOf(PlayQueue::Id id) { return kTrackPrefix + QString::number(id); }
  // The queue's index of a track path; PlayQueue::kNone for one that names no entry.
  size_t IndexOfTrack(const QString& path) const;
  QList<QDBusObjectPath> Tracks() const;
  std::vector<PlayQueue::Id> TrackIds() const;
  QVariantMap EntryMetadata(size_t index);
  // The ids the bus was last told of, the base of SignalTrackList's comparison.
  std::vector<PlayQueue::Id> sentTracks_;
  PlayQueue::Id sentCurrent_ = 0;
  // Follows the channel in hand: a new one is a new track, with the tags of its file.
  void FollowTrack();
  QString TrackPath() const;
  QVariantMap Metadata();
  QString PlaybackStatus() const;
  int64_t PositionMicros() const;
  int64_t LengthMicros() const;
  void SeekMicros(int64_t position);

  AppState& s_;
  TApp& app_;
  std::vector<Property> properties_;
  QVariantMap sent_[2];  // root, player: what the bus was last told
  // The channel and file FollowTrack last saw; the pointer is only compared, never dereferenced.
  const void* channel_ = nullptr;
  std::string file_;
  // The followed track's tags, read once per new track for Metadata.
  MusicTags tags_;
  bool stopped_ = false;  // Stop was called and nothing has played since
};

// The state at registration counts as already sent, so the first SignalChanges reports only later
// changes.
MprisService::BusObject::BusObject(AppState& s) : s_(s), app_(*s.App) {
  AddProperties();
  FollowTrack();
  sent_[0] = All(kRootInterface, true);
  sent_[1] = All(kPlayerInterface, true);
  sentTracks_ = TrackIds();
}

void MprisService::BusObject::AddProperties() {
  // Wraps a value in a getter that answers it each time, so MimeTypes() is built once here.
  const auto constant = [](QVariant v) { return [v] { return v; }; };
  const auto channel = [this] { return s_.CurrentChannel != nullptr; };
  const auto r = kRootInterface;
  const auto p = kPlayerInterface;
  properties_ = {
      {r, "CanQuit", constant(false), {}},
      {r, "CanRaise", constant(true), {}},
      {r, "HasTrackList", constant(true), {}},
      {r, "Identity", constant(QStringLiteral("MV Player")), {}},
      {r, "DesktopEntry", constant(QStringLiteral(MV_APP_ID)), {}},
      {r, "SupportedUriSchemes", constant(QStringList{"file"}), {}},
      {r, "SupportedMimeTypes", constant(MimeTypes()), {}},
      {p, "PlaybackStatus", [this] { return QVariant(PlaybackStatus()); }, {}},
      {p, "LoopStatus",
       [this] {
         // Loop of the file wins over Repeat of the queue: with both on, the status is Track.
         return QVariant(s_.Transport.LoopMode ? "Track" : s_.Queue.Queue().Repeat() ? "Playlist" : "None");
       },
       [this](const QVariant& v) {
         const QString mode = v.toString();
         if (mode != "None" && mode != "Track" && mode != "Playlist")
           return QStringLiteral("LoopStatus: None, Track or Playlist");
         // Loop (the file) and Repeat queue, through their buttons; Track leaves Repeat as it is.
         if (app_.mylop->Selected() != (mode == "Track")) app_.Press(app_.mylop);
         GuiButton* repeat = app_.QueueView()->repeatButton;
         if (mode != "Track" && repeat->Selected() != (mode == "Playlist")) app_.Press(repeat);
         return QString();
       }},
      {p, "Shuffle", [this] { return QVariant(s_.Queue.Queue().Shuffle()); },
       [this](const QVariant& v) {
         // Only a D-Bus boolean is taken; a number or string is refused, not converted.
         if (v.typeId() != QMetaType::Bool) return QStringLiteral("Shuffle: true or false");
         GuiButton* shuffle = app_.QueueView()->shuffleButton;
         if (shuffle->Selected() != v.toBool()) app_.Press(shuffle);
         return QString();
       }},
      {p, "Rate",
       [this] { return QVariant(s_.Transport.Speed == PlaySpeed::kSlow   ? kSlowRate
                                : s_.Transport.Speed == PlaySpeed::kFast ? kFastRate
                                                                         : 1.0); },
       [this](const QVariant& v) {
         bool ok = false;
         const double rate = v.toDouble(&ok);
         // NaN and the infinities are refused before the comparisons with the thresholds below.
         if (!ok || !std::isfinite(rate)) return QStringLiteral("Rate: a number");
         if (rate <= 0.0) {  // a rate of 0 pauses
           // A rate of 0 or below while already paused changes nothing, and the speed setting
           // stays as it was.
           if (s_.Transport.Playing()) app_.Press(app_.myplay);
           return QString();
         }
         // Slow and Fast exclude each other: the one engaged is let go before the other is pressed.
         const bool slow = rate < (kSlowRate + 1.0) / 2;
         const bool fast = rate > (kFastRate + 1.0) / 2;
         if (app_.mydivdue->Selected() && !slow) app_.Press(app_.mydivdue);
         if (app_.myperdue->Selected() && !fast) app_.Press(app_.myperdue);
         if (slow && !app_.mydivdue->Selected()) app_.Press(app_.mydivdue);
         if (fast && !app_.myperdue->Selected()) app_.Press(app_.myperdue);
         return QString();
       }},
      {p, "Metadata", [this] { return QVariant(Metadata()); }, {}},
      {p, "Volume", [this] { return QVariant(s_.VolumeSlider->Value() / static_cast<double>(kVolumeTop)); },
       [this](const QVariant& v) {
         bool ok = false;
         const double volume = v.toDouble(&ok);
         if (!ok || !std::isfinite(volume)) return QStringLiteral("Volume: a number");
         // Clamped to 0..1 and rounded to a slider step: 0.5 gives lround(9.5) = 10.
         app_.MoveSlider(s_.VolumeSlider, static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * kVolumeTop)));
         return QString();
       }},
      {p, "Position", [this] { return QVariant(static_cast<qlonglong>(PositionMicros())); }, {}, false},
      {p, "MinimumRate", constant(kSlowRate), {}},
      {p, "MaximumRate", constant(kFastRate), {}},
      {p, "CanGoNext", [this] { return QVariant(app_.CanGoNext()); }, {}},
      {p, "CanGoPrevious", [this] { return QVariant(app_.CanGoPrevious()); }, {}},
      {p, "CanPlay", [channel] { return QVariant(channel()); }, {}},
      {p, "CanPause", [channel] { return QVariant(channel()); }, {}},
      {p, "CanSeek", [this, channel] { return QVariant(channel() && app_.myslider->Enabled()); }, {}},
      {p, "CanControl", constant(true), {}},
      {kTrackListInterface, "Tracks", [this] { return QVariant::fromValue(Tracks()); }, {}, false},
      {kTrackListInterface, "CanEditTracks", constant(true), {}},
  };
}

const MprisService::BusObject::Property* MprisService::BusObject::Find(const QString& interface,
                                                                       const QString& name) const {
  // A linear search; a name asked for on the wrong interface is not found.
  for (const Property& p : properties_)
    if (p.interface == interface && p.name == name) return &p;
  return nullptr;
}

QVariantMap MprisService::BusObject::All(const QString& interface, bool signalledOnly) const {
  QVariantMap all;
  for (const Property& p : properties_)
    if (p.interface == interface && (p.signalsChange || !signalledOnly)) all.insert(p.name, p.get());
  return all;
}

void MprisService::BusObject::SignalChanges() {
  // The track is followed first, so Metadata is compared with the new file's tags.
  FollowTrack();
  SignalTrackList();
  // Playing clears the Stop mark, so a later pause reads Paused again.
  if (s_.Transport.Playing()) stopped_ = false;
  const QString interfaces[2] = {kRootInterface, kPlayerInterface};
  for (int i = 0; i < 2; ++i) {
    const QVariantMap now = All(interfaces[i], true);
    QVariantMap changed;
    for (auto it = now.begin(); it != now.end(); ++it)
      if (sent_[i].value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    sent_[i] = now;
    if (changed.isEmpty()) continue;
    QDBusMessage signal = QDBusMessage::createSignal(kMprisPath, kPropertiesInterface, "PropertiesChanged");
    // The arguments PropertiesChanged carries: the interface, the changed values, and an empty
    // list of invalidated names.
    signal << interfaces[i] << changed << QStringList();
    bus.send(signal);
  }
}

void MprisService::BusObject::SignalSeeked() {
  QDBusMessage signal = QDBusMessage::createSignal(kMprisPath, kPlayerInterface, "Seeked");
  // The position in microseconds after the move.
  signal << static_cast<qlonglong>(PositionMicros());
  bus.send(signal);
}

bool MprisService::BusObject::Seeks(const TObject* source) const {
  // The position slider and the back and forward shortcuts; AfterEvent sends Seeked for their
  // actions.
  return source && (source == app_.myslider || source == app_.keyBack || source == app_.keyForward);
}

// Dispatches by interface. A call without an interface is tried as a root method first, then as a
// player method.
bool MprisService::BusObject::handleMessage(const QDBusMessage& m, const QDBusConnection& c) {
  const QString interface = m.interface();
  bool handled = false;
  if (interface == kPropertiesInterface) {
    handled = HandleProperties(m, c);
  } else if ((interface == kRootInterface || interface.isEmpty()) && HandleRoot(m.member())) {
    // Root methods return nothing, so an empty reply acknowledges both Raise and Quit; Quit does
    // nothing else.
    c.send(m.createReply());
    handled = true;
  } else if (interface == kPlayerInterface || interface.isEmpty()) {
    handled = HandlePlayer(m, c);
  } else if (interface == kTrackListInterface) {
    handled = HandleTrackList(m, c);
  } else if (interface == kQueueInterface && m.member() == "Open" && m.arguments().size() == 2) {
    // Files handed over by another start of the program: the queue, or more of it.
    std::vector<std::string> files;
    for (const QString& path : m.arguments()[0].toStringList()) files.push_back(path.toStdString());
    // Starts a moment apart (a file manager's "Open with" of several files, one start each)
    // make one queue in the order they came.
    const auto now = std::chrono::steady_clock::now();
    // Enqueue is forced when the previous hand-over came under a second ago, so a second start's
    // file joins the first start's queue instead of replacing it.
    const bool enqueue = m.arguments()[1].toBool() || (lastHandOver && now - *lastHandOver < kJoinMoment);
    if (files.empty()) {
      // Its own error: the status bar still says something about another action.
      c.send(m.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no files given")));
    } else {
      // The files are read on a thread of their own: the answer goes when the first one plays
      // (or was added), or when none could be.
      m.setDelayedReply(true);
      TApp& app = app_;
      // The call and the connection are captured by value, so the reply can still be sent after
      // handleMessage has returned.
      const auto answer = [&app, call = m, bus = c, enqueue](const std::string& error) mutable {
        if (!error.empty()) {
          bus.send(call.createErrorReply(QDBusError::Failed, QString::fromStdString(error)));
          return;
        }
        if (!enqueue) app.ReleasePresetsAfterHandOver();
        bus.send(call.createReply());
      };
      app_.OpenQueue(files, enqueue, answer);
      // Stamped when the call arrived, not when it was answered; calls with no files leave the
      // stamp as it was.
      lastHandOver = now;
    }
    handled = true;
  }
  // Every handled call, including one answered with an error, is followed by a check for changes
  // to signal.
  if (handled) SignalChanges();
  return handled;
}

bool MprisService::BusObject::HandleProperties(const QDBusMessage& m, const QDBusConnection& c) {
  const QList<QVariant> args = m.arguments();
  const QString interface = args.value(0).toString();
  // An interface outside these three is refused for Get, GetAll and Set alike.
  if (interface != kRootInterface && interface != kPlayerInterface && interface != kTrackListInterface) {
    c.send(m.createErrorReply(QDBusError::UnknownInterface, "no interface " + interface));
    return true;
  }
  if (m.member() == "GetAll" && args.size() == 1) {
    c.send(m.createReply(All(interface, false)));
    return true;
  }
  // Any other member, or a wrong argument count, is left unhandled.
  if ((m.member() != "Get" || args.size() != 2) && (m.member() != "Set" || args.size() != 3)) return false;
  const Property* p = Find(interface, args[1].toString());
  if (!p) {
    c.send(m.createErrorReply(QDBusError::UnknownProperty, "no property " + args[1].toString()));
  } else if (m.member() == "Get") {
    // Get's value is wrapped in a D-Bus variant, as the signature v requires.
    c.send(m.createReply(QVariant::fromValue(QDBusVariant(p->get()))));
  } else if (!p->set) {
    c.send(m.createErrorReply(QDBusError::PropertyReadOnly, p->name + " is read-only"));
  } else {
    // Set's value arrives as a D-Bus variant and is unwrapped before the setter sees it; a
    // non-empty answer from the setter becomes InvalidArgs.
    const QString refused = p->set(args[2].value<QDBusVariant>().variant());
    c.send(refused.isEmpty() ? m.createReply() : m.createErrorReply(QDBusError::InvalidArgs, refused));
  }
  return true;
}

bool MprisService::BusObject::HandleRoot(const QString& member) {
  if (member == "Raise") {
    s_.MainWindow->Raise();
    return true;
  }
  return member == "Quit";  // CanQuit is false: only the close box ends the player
}

bool MprisService::BusObject::HandlePlayer(const QDBusMessage& m, const QDBusConnection& c) {
  const QString member = m.member();
  const QList<QVariant> args = m.arguments();
  const bool playing = s_.Transport.Playing();
  // The play button toggles, so Play while playing and Pause while paused press nothing and fall
  // through to the plain reply at the end.
  if (member == "PlayPause" || (member == "Play" && !playing) || (member == "Pause" && playing)) {
    app_.Press(app_.myplay);
  } else if (member == "Stop") {
    if (playing) app_.Press(app_.myplay);
    if (s_.CurrentChannel) {
      // Stop pauses, returns to the start and marks stopped_, so the status reads Stopped instead
      // of Paused.
      app_.MoveSlider(app_.myslider, 0);
      stopped_ = true;
    }
  } else if (member == "Seek" && args.size() == 1) {
    if (s_.CurrentChannel && app_.myslider->Enabled()) {
      // The offset comes from anyone on the bus: summed saturating (INT64_MAX goes to the end,
      // INT64_MIN to the start), never overflowing.
      int64_t target = 0;
      if (__builtin_add_overflow(PositionMicros(), static_cast<int64_t>(args[0].toLongLong()), &target))
        target = args[0].toLongLong() > 0 ? INT64_MAX : INT64_MIN;
      // Then clamped to the track, so a seek past either end lands on that end: at 1 s, an offset
      // of -5 s gives 0.
      SeekMicros(std::clamp<int64_t>(target, 0, LengthMicros()));
    }
  } else if (member == "SetPosition" && args.size() == 2) {
    const int64_t target = args[1].toLongLong();
    // A position for another track, or outside this one, is ignored.
    if (args[0].value<QDBusObjectPath>().path() == TrackPath() && s_.CurrentChannel && app_.myslider->Enabled() &&
        target >= 0 && target <= LengthMicros())
      SeekMicros(target);
  } else if (member == "OpenUri" && args.size() == 1) {
    const QUrl url(args[0].toString());
    // A file URL that names another host is refused, as is any scheme other than file.
    const bool local = url.isLocalFile() && (url.host().isEmpty() || url.host() == "localhost");
    const QString path = local ? url.toLocalFile() : QString();
    if (path.isEmpty()) {
      c.send(m.createErrorReply(QDBusError::InvalidArgs, "only file:// addresses of local files open: " + url.toString()));
      return true;
    }
    // A local path that names no file (missing, a folder) is refused as the window says why.
    if (app_.OpenGiven(path.toStdString()) != 0) {
      // The error text is what the status bar says after the failed open.
      c.send(m.createErrorReply(QDBusError::Failed, QString::fromStdString(s_.MainWindow->StatusText())));
      return true;
    }
  } else if (member == "Next") {
    app_.GoNext();
  } else if (member == "Previous") {
    app_.GoPrevious();
  } else if (member != "Play" && member != "Pause") {
    return false;
  }
  c.send(m.createReply());
  return true;
}

void MprisService::BusObject::FollowTrack() {
  // A new channel, or the same one gone on to the next file of the queue: a new track.
  const void* now = s_.CurrentChannel.get();
  // Called from Metadata and SignalChanges alike. An unchanged channel and file keep the tags read
  // before, so a track's tags are read once.
  if (now == channel_ && s_.CurrentFile == file_) return;
  channel_ = now;
  file_ = s_.CurrentFile;
  if (!now) return;
  // Tags come from the decoder when the channel holds music; otherwise they are read from the file
  // by its name.
  tags_ = s_.CurrentChannel->_music ? s_.CurrentChannel->_music->Tags() : MusicFileTags(s_.CurrentFile);
}

QString MprisService::BusObject::TrackPath() const {
  // NoTrack whenever no channel is open or the queue has no current entry, even if the queue holds
  // entries.
  if (!s_.CurrentChannel || s_.Queue.Current() == PlayQueue::kNone) return kNoTrack;
  return TrackPathOf(s_.Queue.Queue().CurrentId());
}

size_t MprisService::BusObject::IndexOfTrack(const QString& path) const {
  if (!path.startsWith(kTrackPrefix)) return PlayQueue::kNone;
  bool ok = false;
  // The id is the text after the prefix; one that is not an unsigned number gives kNone without
  // asking the queue.
  const qulonglong id = path.mid(kTrackPrefix.size()).toULongLong(&ok);
  return ok ? s_.Queue.Queue().IndexOf(id) : PlayQueue::kNone;
}

std::vector<PlayQueue::Id> MprisService::BusObject::TrackIds() const {
  const PlayQueue& q = s_.Queue.Queue();
  // With no current entry, the list starts at the queue's head.
  const size_t current = q.Current() == PlayQueue::kNone ? 0 : q.Current();
  const size_t first = current > kBusTracksBefore ? current - kBusTracksBefore : 0;
  std::vector<PlayQueue::Id> ids;
  // Stops at kMaxBusTracks ids or at the queue's end, so a 50-entry queue gives all 50.
  for (size_t i = first; i < q.Count() && ids.size() < kMaxBusTracks; ++i) ids.push_back(q.IdAt(i));
  return ids;
}

QList<QDBusObjectPath> MprisService::BusObject::Tracks() const {
  QList<QDBusObjectPath> paths;
  for (PlayQueue::Id id : TrackIds()) paths.append(QDBusObjectPath(TrackPathOf(id)));
  return paths;
}

QVariantMap MprisService::BusObject::EntryMetadata(size_t index) {
  const PlayQueue& q = s_.Queue.Queue();
  // The title, artist, album and length come from the queue window's description of the entry, not
  // from a channel.
  const QueueWindow::Description d = app_.QueueView()->Describe(index);
  QVariantMap m;
  m.insert("mpris:trackid", QVariant::fromValue(QDBusObjectPath(TrackPathOf(q.IdAt(index)))));
  const std::filesystem::path file = std::filesystem::absolute(q.Entry(index).path);
  // A relative queue path is made absolute against the current directory, then percent-encoded
  // into a file URL.
  m.insert("xesam:url", QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded));
  m.insert("xesam:title", QString::fromStdString(d.title));
  if (!d.artist.empty()) m.insert("xesam:artist", QStringList{QString::fromStdString(d.artist)});
  if (!d.album.empty()) m.insert("xesam:album", QString::fromStdString(d.album));
  // A negative length means unknown and is left out; the milliseconds become MPRIS microseconds.
  if (d.lengthMs >= 0) m.insert("mpris:length", static_cast<qlonglong>(d.lengthMs) * 1000);
  // The 1-based place in the queue, not a tag.
  m.insert("xesam:trackNumber", static_cast<int>(index + 1));
  return m;
}

void MprisService::BusObject::SignalTrackList() {
  const std::vector<PlayQueue::Id> now = TrackIds();
  const PlayQueue::Id current = s_.CurrentChannel ? s_.Queue.Queue().CurrentId() : 0;
  // A change of the current entry alone sends nothing here; only a different list of ids does.
  if (now == sentTracks_) return;
  // What stayed, in the order it was: if that order changed (a move), the list is sent anew.
  std::vector<PlayQueue::Id> keptBefore;
  std::vector<PlayQueue::Id> keptNow;
  // The ids that were sent and the ids listed now, kept as sets for membership tests.
  const std::set<PlayQueue::Id> before(sentTracks_.begin(), sentTracks_.end());
  const std::set<PlayQueue::Id> after(now.begin(), now.end());
  for (PlayQueue::Id id : sentTracks_)
    if (after.count(id)) keptBefore.push_back(id);
  for (PlayQueue::Id id : now)
    if (before.count(id)) keptNow.push_back(id);
  const auto send = [this](QDBusMessage signal) { bus.send(signal); };
  // Sent [1,2,3] and now [1,3,4] keep [1,3] in both orders, so 2 is removed and 4 is added after
  // 3. Now [3,1] keeps [1,3] against [3,1], so the list is replaced, as it is when nothing was
  // kept.
  if (keptBefore.empty() || keptBefore != keptNow) {
    QDBusMessage signal = QDBusMessage::createSignal(kMprisPath, kTrackListInterface, "TrackListReplaced");
    signal << QVariant::fromValue(Tracks()) << QVariant::fromValue(QDBusObjectPath(current ? TrackPathOf(current) : kNoTrack));
    send(signal);
  } else {
    // Removals go first. Each new id is then announced after its neighbour in the new list, which
    // by then is already known to the bus, either kept or added earlier in this loop.
    for (PlayQueue::Id id : sentTracks_) {
      if (after.count(id)) continue;
      QDBusMessage signal = QDBusMessage::createSignal(kMprisPath, kTrackListInterface, "TrackRemoved");
      signal << QVariant::fromValue(QDBusObjectPath(TrackPathOf(id)));
      send(signal);
    }
    for (size_t i = 0; i < now.size(); ++i) {
      if (before.count(now[i])) continue;
      QDBusMessage signal = QDBusMessage::createSignal(kMprisPath, kTrackListInterface, "TrackAdded");
      // The first listed id goes after NoTrack, which stands for the front.
      signal << EntryMetadata(s_.Queue.Queue().IndexOf(now[i]))
             << QVariant::fromValue(QDBusObjectPath(i == 0 ? kNoTrack : TrackPathOf(now[i - 1])));
      send(signal);
    }
  }
  // Remembered whether the list was replaced or edited, so the next call compares with what the
  // bus now holds.
  sentTracks_ = now;
  sentCurrent_ = current;
}

bool MprisService::BusObject::HandleTrackList(const QDBusMessage& m, const QDBusConnection& c) {
  const QString member = m.member();
  const QList<QVariant> args = m.arguments();
  if (member == "GetTracksMetadata" && args.size() == 1) {
    QList<QVariantMap> all;
    // qdbus_cast unpacks the ao argument from its D-Bus argument form into a list.
    const QList<QDBusObjectPath> ids = qdbus_cast<QList<QDBusObjectPath>>(args[0]);
    for (const QDBusObjectPath& id : ids) {
      const size_t index = IndexOfTrack(id.path());
      if (index != PlayQueue::kNone) all.append(EntryMetadata(index));  // unknown ids are left out
    }
    // The reply is built as an explicit array of dictionaries, so its signature is aa{sv} as the
    // introspection declares.
    QDBusArgument out;
    out.beginArray(QMetaType::fromType<QVariantMap>());
    for (const QVariantMap& map : all) out << map;
    out.endArray();
    c.send(m.createReply(QVariant::fromValue(out)));
    return true;
  }
  if (member == "GoTo" && args.size() == 1) {
    const size_t index = IndexOfTrack(args[0].value<QDBusObjectPath>().path());
    if (index == PlayQueue::kNone) {
      c.send(m.createErrorReply(QDBusError::InvalidArgs, "no such track: " + args[0].value<QDBusObjectPath>().path()));
    } else if (!app_.PlayEntry(index)) {
      c.send(m.createErrorReply(QDBusError::Failed, QString::fromStdString(s_.MainWindow->StatusText())));
    } else {
      c.send(m.createReply());
    }
    return true;
  }
  if (member == "RemoveTrack" && args.size() == 1) {
    const size_t index = IndexOfTrack(args[0].value<QDBusObjectPath>().path());
    if (index == PlayQueue::kNone) {
      c.send(m.createErrorReply(QDBusError::InvalidArgs, "no such track: " + args[0].value<QDBusObjectPath>().path()));
    } else {
      // The TrackRemoved signal comes from the SignalChanges that handleMessage runs after this
      // call.
      app_.RemoveFromQueue({index});
      c.send(m.createReply());
    }
    return true;
  }
  if (member == "AddTrack" && args.size() == 3) {
    const QUrl url(args[0].toString());
    const bool local = url.isLocalFile() && (url.host().isEmpty() || url.host() == "localhost");
    if (!local || url.toLocalFile().isEmpty()) {
      c.send(m.createErrorReply(QDBusError::InvalidArgs, "only file:// addresses of local files open: " + url.toString()));
      return true;
    }
    const QString after = args[1].value<QDBusObjectPath>().path();
    const size_t afterIndex = IndexOfTrack(after);
    // NoTrack means insert at the front; any other path must name a queue entry.
    if (after != kNoTrack && afterIndex == PlayQueue::kNone) {
      c.send(m.createErrorReply(QDBusError::InvalidArgs, "no such track: " + after));
      return true;
    }
    // The new entry goes right after AfterTrack: after index 4 it is 5, after NoTrack 0.
    const size_t before = afterIndex == PlayQueue::kNone ? 0 : afterIndex + 1;
    const size_t countBefore = s_.Queue.Count();
    if (app_.InsertGiven({url.toLocalFile().toStdString()}, before) != 0) {
      c.send(m.createErrorReply(QDBusError::Failed, QString::fromStdString(s_.MainWindow->StatusText())));
      return true;
    }
    // SetAsCurrent is acted on only if the queue held entries before the insert.
    if (args[2].toBool() && countBefore > 0) app_.PlayEntry(before);
    c.send(m.createReply());
    return true;
  }
  return false;
}

QVariantMap MprisService::BusObject::Metadata() {
  // Followed here too, since a Get of Metadata can come before any SignalChanges has seen the new
  // file.
  FollowTrack();
  QVariantMap m;
  m.insert("mpris:trackid", QVariant::fromValue(QDBusObjectPath(TrackPath())));
  // With no channel, only the trackid (NoTrack) is given.
  if (!s_.CurrentChannel) return m;
  const std::filesystem::path file = std::filesystem::absolute(s_.CurrentFile);
  m.insert("mpris:length", static_cast<qlonglong>(LengthMicros()));
  m.insert("xesam:url", QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded));
  // The file's name stands in for a missing title tag.
  m.insert("xesam:title", QString::fromStdString(tags_.title.empty() ? file.filename().string() : tags_.title));
  if (!tags_.artist.empty()) m.insert("xesam:artist", QStringList{QString::fromStdString(tags_.artist)});
  if (!tags_.album.empty()) m.insert("xesam:album", QString::fromStdString(tags_.album));
  m.insert("xesam:trackNumber", static_cast<int>(s_.Queue.Current() + 1));  // its place in the queue
  return m;
}

QString MprisService::BusObject::PlaybackStatus() const {
  if (!s_.CurrentChannel) return "Stopped";
  // Nothing is heard without a server or device: paused until the output opens by itself.
  if (s_.Transport.Playing())
    return s_.NoOutput || CurrentSoundServerState() != SoundServerState::Running ? "Paused" : "Playing";
  // A channel that played to its end, or was stopped by Stop, reads Stopped although it is still
  // open.
  return s_.Transport.State == PlayState::kEnded || stopped_ ? "Stopped" : "Paused";
}

int64_t MprisService::BusObject::PositionMicros() const {
  // Milliseconds scaled to MPRIS microseconds, so positions move in steps of 1000.
  return GetChannelPosition(s_.CurrentChannel, kUnitMilliseconds) * 1000;
}

int64_t MprisService::BusObject::LengthMicros() const {
  return GetChannelLength(s_.CurrentChannel, kUnitMilliseconds) * 1000;
}

void MprisService::BusObject::SeekMicros(int64_t position) {
  // Through the position slider, whose steps are blocks of kSliderBlock frames.
  const int64_t frames = GetChannelLength(s_.CurrentChannel, kUnitFrames);
  const int64_t length = LengthMicros();
  // Microseconds map to frames by proportion: 30 000 000 µs of a 60 000 000 µs, 2 646 000-frame
  // file is frame 1 323 000. The double keeps position * frames from overflowing, and a zero
  // length gives frame 0.
  const int64_t frame = length > 0 ? static_cast<int64_t>(static_cast<double>(position) * frames / length) : 0;
  app_.MoveSlider(app_.myslider, static_cast<int>(frame / kSliderBlock));
  // Seeked reports the position read back from the channel after the slider moved, not the
  // requested one.
  SignalSeeked();
}

MprisService::MprisService(AppState& state) : object_(std::make_unique<BusObject>(state)) {}

MprisService::~MprisService() {
  // The hook is removed before the object is unregistered, so no later event reaches a service
  // being destroyed.
  EventHooks::Remove(EmitEventHook, &MprisService::AfterEvent, this);
  object_->bus.unregisterObject(kMprisPath);
  if (!object_->service.isEmpty()) object_->bus.unregisterService(object_->service);
}

std::unique_ptr<MprisService> MprisService::Register(AppState& state) {
  // Without an app or a session bus there is no service, and the caller gets null.
  if (!state.App || !QDBusConnection::sessionBus().isConnected()) return nullptr;
  std::unique_ptr<MprisService> service(new MprisService(state));
  BusObject& o = *service->object_;
  // SingleNode: the object answers calls on kMprisPath itself, not on paths below it.
  if (!o.bus.registerVirtualObject(kMprisPath, &o, QDBusConnection::SingleNode)) return nullptr;
  // A window started with --new-window while another runs takes a name of its own.
  for (const QString& name : {QString(kMprisService), QString(kMprisService) + ".instance" + QString::number(getpid())}) {
    if (o.bus.registerService(name)) {
      o.service = name;
      break;
    }
  }
  // When neither name can be had the result is null, and the service's destructor unregisters the
  // object again.
  if (o.service.isEmpty()) return nullptr;
  // Edits of the queue made outside any event (a drop, a call of ours) are told at once.
  state.App->OnQueueChanged([&o, alive = std::weak_ptr<int>(service->alive_)] {
    if (alive.lock()) o.SignalTrackList();  // the window may outlive the service
  });
  // After TApp's hook (priority 0): the handlers have run when the changes are looked for.
  EventHooks::Add(EmitEventHook, &MprisService::AfterEvent, service.get(), -1);
  return service;
}

// The bus name taken in Register: the shared one or the per-process one.
std::string MprisService::ServiceName() const { return object_->service.toStdString(); }

// Runs after every emitted event and always passes the event on unchanged.
TObject* MprisService::AfterEvent(int, TObject* data, TObject* context) {
  auto* self = dynamic_cast<MprisService*>(context);
  const auto* event = dynamic_cast<const TEvent*>(data);
  if (!self || !event) return data;
  BusObject& o = *self->object_;
  // Timer ticks count toward kTicksBetweenChecks; any other event checks at once and restarts the
  // count.
  if (event->id == TimerTick && ++o.ticks < kTicksBetweenChecks) return data;
  o.ticks = 0;
  // Seeked goes out before the property changes, and only for actions of the slider and the seek
  // shortcuts.
  if (event->id == GadgetAction && o.Seeks(event->source)) o.SignalSeeked();
  o.SignalChanges();
  return data;
}
