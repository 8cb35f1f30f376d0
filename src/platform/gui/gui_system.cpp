#include "platform/gui/gui_system.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QEventLoop>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "platform/event_queue.h"
#include "platform/gui/pixmap.h"
#include "platform/notify.h"

namespace {
QApplication* app = nullptr;
bool processing = false;
std::string app_title;

// Qt keeps references to argc and argv for the life of the application object.
int fallback_argc = 1;
char fallback_name[] = "mvplayer";
char* fallback_argv[] = {fallback_name, nullptr};

// Qt's messages while the application object is made: a failure to open the display comes as
// warnings followed by a fatal message, after which Qt aborts. They are held until it is known
// whether the display opened.
struct HeldMessage {
  QtMsgType type;
  QString text;
  const char* file;
  int line;
  const char* function;
  const char* category;
};
std::mutex held_mutex;
std::vector<HeldMessage> held_messages;
NoDisplayHandler no_display_handler = nullptr;
QtMessageHandler qt_handler = nullptr;

// Lines that libraries below Qt write straight to standard error while the display is opened
// (the Wayland client library's "XDG_RUNTIME_DIR is invalid", say) go to a memory file instead.
// Once the display is open they are copied to standard error as they were; without a display
// they are dropped, so that the program's own line is the only one.
class StderrHold {
 public:
  void Begin() {
    std::fflush(stderr);
    hold_ = memfd_create("mvplayer-start-stderr", MFD_CLOEXEC);
    if (hold_ < 0) return;
    saved_ = dup(STDERR_FILENO);
    if (saved_ < 0 || dup2(hold_, STDERR_FILENO) < 0) {
      Close();
      return;
    }
  }
  // Puts standard error back; with replay, copies what was held to it.
  void End(bool replay) {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    if (replay && lseek(hold_, 0, SEEK_SET) == 0) {
      char buf[4096];
      ssize_t n;
      while ((n = read(hold_, buf, sizeof buf)) > 0) {
        if (write(STDERR_FILENO, buf, static_cast<size_t>(n)) != n) break;
      }
    }
    Close();
  }

 private:
  void Close() {
    if (saved_ >= 0) close(saved_);
    if (hold_ >= 0) close(hold_);
    saved_ = hold_ = -1;
  }
  int hold_ = -1;
  int saved_ = -1;
};
StderrHold stderr_hold;

// Called with held_mutex locked.
void ForwardHeldMessages() {
  for (const HeldMessage& m : held_messages)
    qt_handler(m.type, QMessageLogContext(m.file, m.line, m.function, m.category), m.text);
  held_messages.clear();
}

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) stderr_hold.End(/*replay=*/!no_display_handler);
  if (type == QtFatalMsg && no_display_handler) no_display_handler();
  std::lock_guard<std::mutex> lock(held_mutex);
  held_messages.push_back({type, text, context.file, context.line, context.function, context.category});
  if (type == QtFatalMsg) ForwardHeldMessages();  // Qt aborts next
}

// Hands the held messages to Qt's handler and stops holding.
void ReleaseStartMessages() {
  qInstallMessageHandler(qt_handler);
  std::lock_guard<std::mutex> lock(held_mutex);
  ForwardHeldMessages();
}

struct ProcessingScope {
  ProcessingScope() { processing = true; }
  ~ProcessingScope() { processing = false; }
};
}  // namespace

void InitGui(int& argc, char** argv, NoDisplayHandler no_display) {
  if (app || QCoreApplication::instance()) return;
  no_display_handler = no_display;
  qt_handler = qInstallMessageHandler(HoldStartMessage);
  if (no_display) stderr_hold.Begin();
  app = new QApplication(argc, argv);
  stderr_hold.End(/*replay=*/true);
  ReleaseStartMessages();
  // One look everywhere, so metrics (group-box frames, button sizes) do not change with the
  // desktop's theme.
  QApplication::setStyle(QStringLiteral("Fusion"));
  // The program decides when to end; closing a window only reports WindowClose.
  QApplication::setQuitOnLastWindowClosed(false);
  if (!app_title.empty()) QCoreApplication::setApplicationName(QString::fromStdString(app_title));
}

void EnsureGui() {
  if (!app && !QCoreApplication::instance()) InitGui(fallback_argc, fallback_argv);
}

int WaitEvent() {
  EnsureGui();
  while (!EventQueue::Pop()) {
    if (processing) {
      // Called from a handler: process anyway, or this would never return.
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      continue;
    }
    ProcessingScope scope;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return EventQueue::Current().id;
}

void PollSystem() {
  if (processing) return;
  EnsureGui();
  ProcessingScope scope;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void PauseProcessing(int ms) {
  EnsureGui();
  QElapsedTimer elapsed;
  elapsed.start();
  QTimer wake;  // ends each wait for messages on time (re-armed: a timer may fire a little early)
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  const bool outer = processing;
  processing = true;
  for (qint64 left = ms; left > 0; left = ms - elapsed.elapsed()) {
    wake.start(static_cast<int>(left));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
  }
  processing = outer;
}

bool ProcessingSystemMessages() { return processing; }

void SetAppTitle(const std::string& title) {
  app_title = title;
  if (QCoreApplication::instance()) QCoreApplication::setApplicationName(QString::fromStdString(title));
}

std::string AppTitle() { return app_title; }

void SetAppIdentity(const std::string& desktop_id, const std::vector<std::string>& icon_urls) {
  EnsureGui();
  QGuiApplication::setDesktopFileName(QString::fromStdString(desktop_id));
  QIcon icon;
  for (const std::string& url : icon_urls)
    if (const auto picture = LoadPixmap(url)) icon.addPixmap(QPixmap::fromImage(picture->NativeImage()));
  QApplication::setWindowIcon(icon);
}

void UseMessageBoxNotify() {
  SetNotifyHandler([](const std::string& text, bool serious) {
    if (!QApplication::instance() || QGuiApplication::platformName() == QLatin1String("offscreen")) {
      std::fprintf(stderr, "%s%s\n", serious ? "Error: " : "", text.c_str());
      return;
    }
    const QString title = QString::fromStdString(app_title);
    const QString body = QString::fromStdString(text);
    if (serious)
      QMessageBox::critical(nullptr, title, body);
    else
      QMessageBox::information(nullptr, title, body);
  });
}

void RunOnGuiThread(std::function<void()> f) {
  if (QCoreApplication* app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}
