// mvplayer's entry: hands the command line to the command dispatcher.
#include "commands.h"

int main(int argc, char** argv) { return RunCommandLine(argc, argv); }
