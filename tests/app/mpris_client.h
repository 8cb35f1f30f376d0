// Test fixture: a client of the window's service on the session bus, on a connection of its
// own. Calls are sent without blocking and the GUI runs until the answer comes, so the window
// in the same process can take them.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>
#include <functional>

inline const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
inline const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

class MprisClient {
 public:
  MprisClient();
  ~MprisClient();
  MprisClient(const MprisClient&) = delete;
  MprisClient& operator=(const MprisClient&) = delete;

  bool Connected() const { return bus_.isConnected(); }
  QDBusConnection& Bus() { return bus_; }

  // A method of the service (an error reply when it refused, or gave no answer in 10 s).
  QDBusMessage Call(const QString& interface, const QString& member, const QVariantList& args = {});
  // A property's value; invalid when it could not be read.
  QVariant Get(const QString& interface, const QString& name);
  QDBusMessage Set(const QString& interface, const QString& name, const QVariant& value);

  // Runs the GUI until done() holds or ms went by; answers done().
  static bool RunUntil(const std::function<bool()>& done, int ms = 5000);

 private:
  QDBusConnection bus_;
};
