// The player window runs as a program of its own (mvplayer-window), so that mvplayer's
// command-line modes start without Qt's GUI libraries: mvplayer hands a window launch over to
// it, with the same arguments.
#pragma once

// Replaces this process with the window program, found next to this executable (a build tree)
// or in the install's libexec folder. Returns only when that fails, having said so in one line
// on stderr: the exit code (2).
int ExecWindowProgram(char** argv);
