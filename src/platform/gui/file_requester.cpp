/*
 * Turns a compact filter string into Qt's filter syntax and shows Qt's open, multi-open or save
 * dialog, unless a replacement function is installed, in which case each request goes to it as a
 * FileRequest. Paths from Qt are converted to the local 8-bit file name encoding.
 */
#include "platform/gui/file_requester.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <algorithm>
#include <vector>

#include "platform/gui/gui_system.h"

namespace {
// An empty std::function by default, which means the Qt dialog is used.
FileRequester& Replacement() {
  static FileRequester r;
  return r;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// Always answers at least one part: "a;;b" gives a, an empty part and b, and "" gives one empty
// part.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t pos = s.find(sep, start);
    parts.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) return parts;
    start = pos + 1;
  }
}

// Rejects characters that would end a pattern or a filter group in Qt's syntax.
bool SafeExtension(const std::string& e) {
  for (char c : e)
    if (c == ' ' || c == '(' || c == ')' || c == ';' || c == '\t' || static_cast<unsigned char>(c) < 32) return false;
  return true;
}

// Called only with non-empty text: "flac" and ".flac" become "*.flac", "*.flac" stays as it is,
// and "*" and "*.*" become "*".
std::string Pattern(const std::string& ext) {
  if (ext == "*" || ext == "*.*") return "*";
  if (ext.rfind("*.", 0) == 0) return ext;
  if (ext[0] == '.') return "*" + ext;
  return "*." + ext;
}

std::string ShowDialog(const FileRequest& r) {
  EnsureGui();
  const QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString::fromStdString(r.title),
                                                    QString::fromLocal8Bit(r.initial_path.c_str()),
                                                    QString::fromStdString(QtFileFilter(r.filter)));
  return QFile::encodeName(path).toStdString();
}
}  // namespace

std::string QtFileFilter(const std::string& filter) {
  std::string out;
  for (const std::string& group : Split(filter, ';')) {
    const size_t colon = group.find(':');
    // A group without a colon has no label/extension split and is skipped.
    if (colon == std::string::npos) continue;
    std::string label = Trim(group.substr(0, colon));
    std::string patterns;
    for (const std::string& raw : Split(group.substr(colon + 1), ',')) {
      const std::string ext = Trim(raw);
      if (ext.empty() || !SafeExtension(ext)) continue;
      if (!patterns.empty()) patterns += ' ';
      patterns += Pattern(ext);
    }
    if (patterns.empty()) continue;
    // Qt takes the last parenthesised part as the patterns; keep the label free of them.
    for (char& c : label)
      if (c == '(' || c == ')') c = ' ';
    if (!out.empty()) out += ";;";
    // "FLAC: flac, .wav" traces to label FLAC and patterns "*.flac *.wav", giving "FLAC (*.flac
    // *.wav)"; an empty label leaves the bare patterns.
    out += label.empty() ? patterns : label + " (" + patterns + ")";
  }
  return out;
}

std::string RequestFile(const std::string& title, const std::string& filter, const std::string& initial_path) {
  const FileRequest r{title, filter, initial_path};
  // An installed replacement is asked instead of any dialog being shown.
  if (Replacement()) return Replacement()(r);
  return ShowDialog(r);
}

std::vector<std::string> RequestFiles(const std::string& title, const std::string& filter,
                                      const std::string& initial_path) {
  const FileRequest r{title, filter, initial_path, true};
  std::vector<std::string> paths;
  if (Replacement()) {
    const std::string answer = Replacement()(r);
    size_t at = 0;
    // The answer is split at newlines and empty lines are skipped: "a\n\nb\n" gives a and b.
    while (at < answer.size()) {
      const size_t end = std::min(answer.find('\n', at), answer.size());
      if (end > at) paths.push_back(answer.substr(at, end - at));
      at = end + 1;
    }
    return paths;
  }
  EnsureGui();
  const QStringList chosen =
      QFileDialog::getOpenFileNames(QApplication::activeWindow(), QString::fromStdString(r.title),
                                    QString::fromLocal8Bit(r.initial_path.c_str()), QString::fromStdString(QtFileFilter(r.filter)));
  // A cancelled dialog gives an empty list, so no paths.
  for (const QString& path : chosen) paths.push_back(QFile::encodeName(path).toStdString());
  return paths;
}

std::string RequestSaveFile(const std::string& title, const std::string& filter, const std::string& initial_path) {
  // Marked as a save request so that a replacement can tell it apart from an open request.
  FileRequest r{title, filter, initial_path};
  r.save = true;
  if (Replacement()) return Replacement()(r);
  EnsureGui();
  const QString path =
      QFileDialog::getSaveFileName(QApplication::activeWindow(), QString::fromStdString(r.title),
                                   QString::fromLocal8Bit(r.initial_path.c_str()), QString::fromStdString(QtFileFilter(r.filter)));
  return QFile::encodeName(path).toStdString();
}

FileRequester SetFileRequester(FileRequester requester) {
  // Moved out before the new one goes in, so the caller gets the previous requester back intact.
  FileRequester old = std::move(Replacement());
  Replacement() = std::move(requester);
  return old;
}
