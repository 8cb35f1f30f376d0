#include "app_state.h"

#include <chrono>
#include <thread>

#include "gui_font.h"
#include "gui_window.h"
#include "pixmap.h"
#include "player.h"
#include "t_app.h"
#include "t_mv_rt_audio_driver.h"

AppState::AppState()
    : Sleep([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
      EndProcess(&EndPlayerProcess),
      OutputDriver(kRtAudioDriverName) {}

AppState::~AppState() {
  // The application object first (it unhooks itself and stops its timer), then the helpers
  // that draw on the gadgets, then the window with every gadget.
  App.reset();
  Lamp.reset();
  Levels.reset();
}
