// The window program: start-up, the main loop and the end of the process.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct AppState;

// The whole run: unless new_window, first hands start_file (or, without one, a request to
// come to the front) to a window already running on the session bus and ends with the exit
// code of the hand-over. Otherwise builds the window into a state object of its own
// (start_file plays at once when given) and loops until the window's close box ends the
// process. Does not return.
// `files` are the queue (the first is start_file); `enqueue` hands them over to be added to the
// running window's queue rather than replace it.
[[noreturn]] void RunPlayer(const std::vector<std::string>& files, bool new_window = false, bool enqueue = false);

// Start-up up to and including the application object: engine and output, the window and
// every gadget, the preset list, the history, TApp (which opens state.StartFile), and the
// window's service on the session bus when there is one. Without a sound device (an output
// was asked for and did not start) the status bar says so.
void StartPlayer(AppState& state);
// One pass of the main loop: waits for the next event (the hooks have handled it by then),
// then, while a channel is loaded, steps the clip lamp.
void MainLoopStep(AppState& state);

// Closes the output stream and ends the process at once with `code`; nothing is saved.
[[noreturn]] void EndPlayerProcess(int code);
