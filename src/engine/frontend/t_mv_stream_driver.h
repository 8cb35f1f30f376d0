// The engine's own name -> driver registry. Names are kept in lower case; nothing is ever
// removed. Application thread only.
#pragma once

#include <map>
#include <string>

#include "engine/frontend/t_mv_driver.h"

class TMvStreamDriver {
 public:
  // Registers driver under the lower-cased name, replacing an earlier one; a null driver or
  // an empty name does nothing. Always 0.
  static int AddDriver(const TMvDriverPtr& driver, const std::string& name);
  // Starts the driver registered under name (any case). Reports through Notify when there is
  // none or it does not start. Always 0; it does not make the driver the platform's current one.
  static int SetDriver(const std::string& name);
  // The registered driver for name (any case), or null.
  static TMvDriverPtr Find(const std::string& name);

  // The map itself (created by the front-end initialisation).
  static std::map<std::string, TMvDriverPtr>& Map();
};

// TMvStreamDriver::SetDriver(name); always 0.
int SetAudioStreamDriver(const std::string& name);
