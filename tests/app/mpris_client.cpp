/*
 * Sends method calls to the service on a session-bus connection of its own and keeps the GUI
 * running while each one is pending, so the service in the same process can answer. Call builds
 * and sends the message, Get and Set go through the standard Properties interface, and RunUntil
 * does the polling.
 */
#include "mpris_client.h"

#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QThread>

#include "app/mpris_service.h"
#include "platform/gui/gui_system.h"

MprisClient::MprisClient() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "mpris-test-client")) {}

// The name must match the one given to connectToBus, or the connection stays open.
MprisClient::~MprisClient() { QDBusConnection::disconnectFromBus("mpris-test-client"); }

QDBusMessage MprisClient::Call(const QString& interface, const QString& member, const QVariantList& args) {
  QDBusMessage m = QDBusMessage::createMethodCall(kMprisService, kMprisPath, interface, member);
  m.setArguments(args);
  QDBusPendingCall pending = bus_.asyncCall(m, 10000);
  // The wait of 11 s is longer than the call's 10 s timeout, so the call has always finished, with
  // an error reply at worst, before pending.reply() is read.
  RunUntil([&] { return pending.isFinished(); }, 11000);
  return pending.reply();
}

QVariant MprisClient::Get(const QString& interface, const QString& name) {
  const QDBusMessage r = Call("org.freedesktop.DBus.Properties", "Get", {interface, name});
  // An error reply, or a reply with no arguments, gives an invalid QVariant.
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return {};
  return r.arguments()[0].value<QDBusVariant>().variant();
}

QDBusMessage MprisClient::Set(const QString& interface, const QString& name, const QVariant& value) {
  return Call("org.freedesktop.DBus.Properties", "Set", {interface, name, QVariant::fromValue(QDBusVariant(value))});
}

bool MprisClient::RunUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) {
    PollSystem();
    QThread::msleep(2);
  }
  // done() is checked once more, so a condition met during the last poll still counts as success.
  return done();
}
