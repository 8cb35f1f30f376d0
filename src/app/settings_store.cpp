#include "app/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "engine/frontend/file_access.h"

namespace fs = std::filesystem;

namespace {

// Far beyond the few lines the player writes: a larger file is not ours, and reading it would
// cost time and memory at every start.
constexpr int64_t kMaxSettingsBytes = 1024 * 1024;

void Note(const std::string& path, const std::string& what) {
  std::fprintf(stderr, "mvplayer: settings file %s %s; using the defaults\n", path.c_str(), what.c_str());
}

// How OpenRegularFile's reason reads after the file's name.
std::string Refusal(const std::string& why) {
  if (why.rfind("not ", 0) == 0 || why.rfind("a folder", 0) == 0 || why.rfind("larger", 0) == 0) return "is " + why;
  return "cannot be read (" + why + ")";
}

// The whole file (at most kMaxSettingsBytes), or why not. Only a regular file is opened: a FIFO
// there would stop the start, a device would never end.
bool ReadSmallFile(const std::string& path, std::string& bytes, std::string& why) {
  const int fd = OpenRegularFile(path, O_RDONLY, &why, kMaxSettingsBytes);
  if (fd < 0) return false;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = std::strerror(errno);
    if (n <= 0 || bytes.size() + static_cast<size_t>(n) > kMaxSettingsBytes) {
      if (n > 0) why = "larger than 1 MB";  // it grew while being read
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return why.empty();
}

// An INI file is lines of text: a [section], a key=value, a comment or nothing. Anything else
// (control bytes, a line that is none of those) is not a settings file that Qt wrote, and
// Qt's own reader takes almost everything without complaint.
bool LooksLikeSettings(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    for (const char c : line) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 && c != '\t' && c != '\r') return false;
    }
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    const char lead = line[first];
    if (lead != '[' && lead != ';' && lead != '#' && line.find('=') == std::string_view::npos) return false;
  }
  return true;
}

// Whether a file at path may be handed to QSettings, which reads it whole (also before it
// writes): none, or a regular file of at most kMaxSettingsBytes. Why not, or "".
std::string Unusable(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return "";
  std::string why;
  const int fd = OpenRegularFile(path, O_RDONLY, &why, kMaxSettingsBytes);
  if (fd >= 0) {
    ::close(fd);
    return "";
  }
  return errno == ENOENT ? "" : why;  // a dangling link: the file is made where it points
}

}  // namespace

std::string SettingsFilePath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : ".") / ".config";
  }
  return (base / "mvplayer" / "mvplayer.conf").string();
}

PlayerSettings LoadSettings(const std::string& path) {
  PlayerSettings s;
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return s;  // none yet: the defaults
  std::string bytes, why;
  if (!ReadSmallFile(path, bytes, why)) {
    Note(path, Refusal(why));
    return s;
  }
  if (!LooksLikeSettings(bytes)) {
    Note(path, "is damaged");
    return s;
  }
  QSettings file(QString::fromStdString(path), QSettings::IniFormat);
  if (file.status() == QSettings::AccessError) {
    Note(path, "cannot be read");
    return s;
  }
  if (file.status() == QSettings::FormatError) {
    Note(path, "is damaged");
    return s;
  }
  bool allGood = true;
  const auto number = [&](const char* key, int low, int high, int fallback) {
    if (!file.contains(key)) return fallback;
    bool ok = false;
    const int v = file.value(key).toInt(&ok);
    if (ok && v >= low && v <= high) return v;
    allGood = false;
    return fallback;
  };
  s.volume = number("volume", 0, 19, s.volume);
  s.pan = number("pan", -9, 9, s.pan);
  s.loop = number("loop", 0, 1, 0) == 1;
  s.speed = static_cast<PlaySpeed>(number("speed", static_cast<int>(PlaySpeed::kSlow), static_cast<int>(PlaySpeed::kFast), 0));
  s.folder = file.value("folder").toString().toStdString();
  s.repeatQueue = number("repeatQueue", 0, 1, 0) == 1;
  s.shuffle = number("shuffle", 0, 1, 0) == 1;
  s.queueWindow = number("queueWindow", 0, 1, 0) == 1;
  s.queueX = number("queueX", -100000, 100000, -1);
  s.queueY = number("queueY", -100000, 100000, -1);
  s.queueW = number("queueW", -1, 100000, -1);
  s.queueH = number("queueH", -1, 100000, -1);
  s.resume = number("resume", 0, 1, 1) == 1;
  if (file.contains("resampler")) {
    const std::string name = file.value("resampler").toString().toStdString();
    if (name == "soxr" || name == "cosine") s.resampler = name;
    else allGood = false;
  }
  if (file.contains("replaygain")) {
    const std::optional<ReplayGainMode> mode = ParseReplayGainMode(file.value("replaygain").toString().toStdString());
    if (mode) s.replayGain = *mode;
    else allGood = false;
  }
  if (!allGood) Note(path, "holds values out of range");
  return s;
}

bool SaveSettings(const std::string& path, const PlayerSettings& s) {
  if (const std::string why = Unusable(path); !why.empty()) {
    std::fprintf(stderr, "mvplayer: cannot write the settings file %s: %s\n", path.c_str(), why.c_str());
    return false;
  }
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  // Written whole beside the file, then put in its place: a crash or a full disk never leaves
  // half a file.
  const std::string temp = path + ".new";
  fs::remove(temp, ec);
  bool written = false;
  {
    QSettings file(QString::fromStdString(temp), QSettings::IniFormat);
    file.setValue("volume", s.volume);
    file.setValue("pan", s.pan);
    file.setValue("loop", s.loop ? 1 : 0);
    file.setValue("speed", static_cast<int>(s.speed));
    file.setValue("folder", QString::fromStdString(s.folder));
    file.setValue("repeatQueue", s.repeatQueue ? 1 : 0);
    file.setValue("shuffle", s.shuffle ? 1 : 0);
    file.setValue("queueWindow", s.queueWindow ? 1 : 0);
    file.setValue("queueX", s.queueX);
    file.setValue("queueY", s.queueY);
    file.setValue("queueW", s.queueW);
    file.setValue("queueH", s.queueH);
    file.setValue("resume", s.resume ? 1 : 0);
    file.setValue("resampler", QString::fromStdString(s.resampler));
    file.setValue("replaygain", QString::fromLatin1(ReplayGainModeName(s.replayGain)));
    file.sync();
    written = file.status() == QSettings::NoError;
  }
  if (written) {
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    written = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
  }
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    fs::remove(temp, ec);
    std::fprintf(stderr, "mvplayer: cannot write the settings file %s\n", path.c_str());
    return false;
  }
  return true;
}
