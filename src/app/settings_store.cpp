#include "app/settings_store.h"

#include <QSettings>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

void Note(const std::string& path, const char* what) {
  std::fprintf(stderr, "mvplayer: settings file %s %s; using the defaults\n", path.c_str(), what);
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
  std::error_code ec;
  if (!fs::exists(path, ec)) return s;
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
  s.speed = number("speed", -1, 1, 0);
  s.folder = file.value("folder").toString().toStdString();
  if (file.contains("replaygain")) {
    const std::optional<ReplayGainMode> mode = ParseReplayGainMode(file.value("replaygain").toString().toStdString());
    if (mode) s.replayGain = *mode;
    else allGood = false;
  }
  if (!allGood) Note(path, "holds values out of range");
  return s;
}

bool SaveSettings(const std::string& path, const PlayerSettings& s) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  QSettings file(QString::fromStdString(path), QSettings::IniFormat);
  file.setValue("volume", s.volume);
  file.setValue("pan", s.pan);
  file.setValue("loop", s.loop ? 1 : 0);
  file.setValue("speed", s.speed);
  file.setValue("folder", QString::fromStdString(s.folder));
  file.setValue("replaygain", QString::fromLatin1(ReplayGainModeName(s.replayGain)));
  file.sync();
  if (file.status() != QSettings::NoError) {
    std::fprintf(stderr, "mvplayer: cannot write the settings file %s\n", path.c_str());
    return false;
  }
  return true;
}
