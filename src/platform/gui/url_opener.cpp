#include "platform/gui/url_opener.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "platform/gui/gui_system.h"

namespace {
UrlOpener& Replacement() {
  static UrlOpener r;
  return r;
}

bool Open(const QUrl& url) {
  const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
  if (Replacement()) return Replacement()(text);
  EnsureGui();
  return QDesktopServices::openUrl(url);
}
}  // namespace

bool OpenUrl(const std::string& url) {
  const QUrl u(QString::fromStdString(url), QUrl::TolerantMode);
  if (!u.isValid() || u.host().isEmpty()) return false;
  const QString scheme = u.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  return Open(u);
}

bool OpenFileInEditor(const std::string& path) {
  const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(path)));
  if (path.empty() || !info.isFile()) return false;
  return Open(QUrl::fromLocalFile(info.absoluteFilePath()));
}

UrlOpener SetUrlOpener(UrlOpener opener) {
  UrlOpener old = std::move(Replacement());
  Replacement() = std::move(opener);
  return old;
}
