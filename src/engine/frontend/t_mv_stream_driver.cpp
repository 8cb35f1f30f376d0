/*
 * Keeps a map from driver names to engine drivers and starts a driver looked up by name. Names are
 * lower-cased both when stored and when looked up, so "MV RtAudio" and "mv rtaudio" reach the same
 * entry.
 */
#include "engine/frontend/t_mv_stream_driver.h"

#include <algorithm>
#include <cctype>


namespace {

std::string Lower(std::string s) {
  // Each byte goes through unsigned char, so bytes above 127 never reach tolower as negative
  // values.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::map<std::string, TMvDriverPtr>& TMvStreamDriver::Map() {
  // Never destroyed: drivers in it live until the process ends.
  static auto* map = new std::map<std::string, TMvDriverPtr>();
  return *map;
}

int TMvStreamDriver::AddDriver(const TMvDriverPtr& driver, const std::string& name) {
  if (!driver || name.empty()) return 0;
  Map()[Lower(name)] = driver;
  return 0;
}

TMvDriverPtr TMvStreamDriver::Find(const std::string& name) {
  auto& map = Map();
  auto it = map.find(Lower(name));
  return it == map.end() ? nullptr : it->second;
}

int TMvStreamDriver::SetDriver(const std::string& name, std::string* why) {
  TMvDriverPtr driver = Find(name);
  if (!driver) {
    if (why) *why = "Unable to find mvaudio audio driver \"" + name + "\"";
    return 0;
  }
  // A Startup result of 0 counts as failure; any other value counts as started.
  if (driver->Startup() == 0) {
    if (why) *why = "Unable to start mvaudio audio stream driver \"" + name + "\"";
    return 0;
  }
  return 1;
}

int SetAudioStreamDriver(const std::string& name, std::string* why) { return TMvStreamDriver::SetDriver(name, why); }
