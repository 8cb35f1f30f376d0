// The engine's own name -> driver registry. Names are kept in lower case; nothing is ever
// removed. Application thread only. mvplayer selects its driver through the platform's
// SetAudioDriver (platform/t_audio_driver.h); starting a driver by name here (SetDriver) is API
// for programs that embed the engine without the platform's driver list.
#pragma once

#include <map>
#include <string>

#include "engine/frontend/t_mv_driver.h"

class TMvStreamDriver {
 public:
  // Registers driver under the lower-cased name, replacing an earlier one; a null driver or
  // an empty name does nothing. Always 0.
  static int AddDriver(const TMvDriverPtr& driver, const std::string& name);
  // Starts the driver registered under name (any case): 1 when it started; 0 when there is
  // none or it does not start, and *why (when given) says which, for the application to show.
  // It does not make the driver the platform's current one.
  static int SetDriver(const std::string& name, std::string* why = nullptr);
  // The registered driver for name (any case), or null.
  static TMvDriverPtr Find(const std::string& name);

  // The map itself (created by the front-end initialisation).
  static std::map<std::string, TMvDriverPtr>& Map();
};

// TMvStreamDriver::SetDriver(name, why).
int SetAudioStreamDriver(const std::string& name, std::string* why = nullptr);
