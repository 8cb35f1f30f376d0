#include "platform/gui/gui_system.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <cstdio>

#include "platform/event_queue.h"
#include "platform/notify.h"

namespace {
QApplication* app = nullptr;
bool processing = false;
std::string app_title;

// Qt keeps references to argc and argv for the life of the application object.
int fallback_argc = 1;
char fallback_name[] = "mvplayer";
char* fallback_argv[] = {fallback_name, nullptr};

struct ProcessingScope {
  ProcessingScope() { processing = true; }
  ~ProcessingScope() { processing = false; }
};
}  // namespace

void InitGui(int& argc, char** argv) {
  if (app || QCoreApplication::instance()) return;
  app = new QApplication(argc, argv);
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

bool ProcessingSystemMessages() { return processing; }

void SetAppTitle(const std::string& title) {
  app_title = title;
  if (QCoreApplication::instance()) QCoreApplication::setApplicationName(QString::fromStdString(title));
}

std::string AppTitle() { return app_title; }

void RepaintDesktop() {}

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
