#include "app/app_state.h"

#include "platform/gui/gui_font.h"
#include "platform/gui/gui_system.h"
#include "platform/gui/gui_window.h"
#include "platform/gui/pixmap.h"
#include "app/mpris_service.h"
#include "app/player.h"
#include "app/t_app.h"
#include "engine/frontend/t_mv_device_driver.h"

AppState::AppState()
    : Sleep(&PauseProcessing),
      Now(&std::chrono::steady_clock::now),
      EndProcess(&EndPlayerProcess),
      OutputDriver(kDefaultOutputDriver) {}

AppState::~AppState() {
  // The application object first (it unhooks itself and stops its timer), then the helpers
  // that draw on the gadgets, then the window with every gadget.
  Media.reset();
  App.reset();
  Clip.reset();
  Levels.reset();
}
