#include "platform/gui/url_opener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <memory>

#include "platform/gui/gui_system.h"

namespace {
UrlOpener& Replacement() {
  static UrlOpener r;
  return r;
}

// An opener that ends later than this is taken to have handed the address over (some wait for
// the application they started); its exit status then says nothing about the opening.
constexpr qint64 kReportWithinMs = 5000;

// Why xdg-open failed, from its exit code.
std::string OpenerFailure(int code) {
  switch (code) {
    case 3: return "no program for it is installed";
    case 4: return "the program for it failed";
    default: return "the desktop's opener ended with code " + std::to_string(code);
  }
}

// Through xdg-open where there is one, so that its failure can be told; the desktop services
// otherwise (they say only whether an opener started).
bool Open(const QUrl& url, const OpenFailure& failed) {
  const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
  if (Replacement()) return Replacement()(text);
  EnsureGui();
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) return QDesktopServices::openUrl(url);
  auto* process = new QProcess(QCoreApplication::instance());
  process->setProgram(opener);
  process->setArguments({url.toString(QUrl::FullyEncoded)});
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  QObject::connect(process, &QProcess::finished, process, [process, failed, started](int code, QProcess::ExitStatus status) {
    if (failed && started->elapsed() < kReportWithinMs) {
      if (status != QProcess::NormalExit) failed("the desktop's opener crashed");
      else if (code != 0) failed(OpenerFailure(code));
    }
    process->deleteLater();
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    if (failed) failed("the desktop's opener could not be started");
    process->deleteLater();
  });
  process->start();
  return true;
}
}  // namespace

bool OpenUrl(const std::string& url, OpenFailure failed) {
  const QUrl u(QString::fromStdString(url), QUrl::TolerantMode);
  if (!u.isValid() || u.host().isEmpty()) return false;
  const QString scheme = u.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  return Open(u, failed);
}

bool OpenFileInEditor(const std::string& path, OpenFailure failed) {
  const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(path)));
  if (path.empty() || !info.isFile()) return false;
  return Open(QUrl::fromLocalFile(info.absoluteFilePath()), failed);
}

UrlOpener SetUrlOpener(UrlOpener opener) {
  UrlOpener old = std::move(Replacement());
  Replacement() = std::move(opener);
  return old;
}
