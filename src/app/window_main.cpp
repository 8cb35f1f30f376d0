// mvplayer-window's entry: the player window, as mvplayer hands it over (see window_program.h).
// Asked for a command-line mode, it answers as mvplayer does.
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/player.h"

int main(int argc, char** argv) {
  const Launch launch = ChooseLaunch(std::vector<std::string>(argv + 1, argv + argc));
  if (launch.commandMode) return RunCommandLine(argc, argv);
  RunPlayer(launch.files, launch.newWindow, launch.enqueue);
}
