// mvplayer's entry: the player window, or a command-line mode (see commands.h).
#include "app/commands.h"

int main(int argc, char** argv) { return RunMvPlayer(argc, argv); }
