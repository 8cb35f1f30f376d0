#include "app/window_handover.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/mpris_service.h"

namespace {

// The running window answers at once (no handler waits), but a busy machine or a modal file
// dialog may hold it up; past this it is taken for hung.
constexpr int kAnswerTimeoutMs = 10000;
// A start that lost the race for the name waits this long for the winner's window.
constexpr int kReadyTimeoutMs = 20000;

}  // namespace

namespace {
QString AbsolutePath(const std::string& file) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  return QString::fromStdString(ec ? file : absolute.lexically_normal().string());
}
}  // namespace

std::optional<int> HandOverToRunningWindow(const std::vector<std::string>& files, bool enqueue) {
  if (files.empty()) return HandOverToRunningWindow(std::nullopt);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kMprisService).value()) return std::nullopt;
  QStringList paths;
  for (const std::string& file : files) paths << AbsolutePath(file);
  QDBusMessage call = QDBusMessage::createMethodCall(kMprisService, kMprisPath, kQueueInterface, "Open");
  call << paths << enqueue;
  const QDBusMessage reply = bus.call(call, QDBus::Block, kAnswerTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage) return 0;
  const QString error = reply.errorName();
  if (error.endsWith(".NoReply") || error.endsWith(".ServiceUnknown") || error.endsWith(".UnknownObject") ||
      error.endsWith(".Timeout") || error.endsWith(".Disconnected"))
    return std::nullopt;
  std::fprintf(stderr, "mvplayer: the running window did not take the files: %s\n",
               reply.errorMessage().toLocal8Bit().constData());
  return 2;
}

std::optional<int> HandOverToRunningWindow(const std::optional<std::string>& file) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kMprisService).value()) return std::nullopt;
  QDBusMessage call;
  if (file) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(*file, ec);
    const QString path = QString::fromStdString(ec ? *file : absolute.lexically_normal().string());
    call = QDBusMessage::createMethodCall(kMprisService, kMprisPath, "org.mpris.MediaPlayer2.Player", "OpenUri");
    call << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
  } else {
    call = QDBusMessage::createMethodCall(kMprisService, kMprisPath, "org.mpris.MediaPlayer2", "Raise");
  }
  const QDBusMessage reply = bus.call(call, QDBus::Block, kAnswerTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage) return 0;
  const QString error = reply.errorName();
  // Gone or hung between the look-up and the call: this start opens its own window.
  if (error.endsWith(".NoReply") || error.endsWith(".ServiceUnknown") || error.endsWith(".UnknownObject") ||
      error.endsWith(".Timeout") || error.endsWith(".Disconnected"))
    return std::nullopt;
  std::fprintf(stderr, "mvplayer: the running window did not take %s: %s\n", file ? file->c_str() : "the call",
               reply.errorMessage().toLocal8Bit().constData());
  return 2;
}

std::optional<int> HandOverWithoutDisplay(const std::vector<std::string>& files, bool enqueue) {
  // The bus needs an application object; this one goes before any window could be made.
  static int argc = 1;
  static char name[] = "mvplayer";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance()) return HandOverToRunningWindow(files, enqueue);
  QCoreApplication core(argc, argv);
  return HandOverToRunningWindow(files, enqueue);
}

bool ClaimWindowName() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return true;  // no bus: no other window to race with
  return bus.registerService(kMprisService);
}

std::optional<int> HandOverWhenReady(const std::vector<std::string>& files) {
  // The owner of the name is still starting: its object answers once its window is built.
  // Files go to the end of its queue (after its own); without files it is raised.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyTimeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (const std::optional<int> code = HandOverToRunningWindow(files, !files.empty())) return code;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kMprisService).value()) {
      // The owner went away before it answered: this start may take the name after all.
      if (ClaimWindowName()) return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

bool DisplayConfigured() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}
