// One window per session: a start of the window while another runs on the session bus hands
// its file to that window (which plays it as a dropped file) or, without a file, raises it.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The window's own bus interface for queues, beside the media-player one: Open(as files,
// b enqueue), with absolute paths.
inline constexpr char kQueueInterface[] = MV_APP_ID ".Queue";

// Asks the window registered as kMprisService to open file (OpenUri with its absolute file://
// address) or, without one, to come to the front (Raise). Answers the exit code for this
// process: 0 when the window took it, 2 when it refused the file (the reason is printed on
// stderr). Answers nothing when there is no session bus, no window on it, or no answer in
// time: this start then opens a window of its own. The GUI must have been started (InitGui).
std::optional<int> HandOverToRunningWindow(const std::optional<std::string>& file);
// The same for a queue: files go to the window's queue interface (kQueueInterface), replacing
// its queue or added to it; none: raised.
std::optional<int> HandOverToRunningWindow(const std::vector<std::string>& files, bool enqueue);

// Takes the window's name on the session bus for this process before its window is built, so
// that starts racing this one find it taken. True when this process owns it (or there is no
// bus); false when another start owns it.
bool ClaimWindowName();
// For a start that found the name taken by a window still being built: waits (with a deadline)
// until that window answers, then hands the files over to the end of its queue (or raises it).
// Answers the exit code as HandOverToRunningWindow; nothing when this start should open its own
// window after all (the other went away and the name is now this process's, or no answer came).
std::optional<int> HandOverWhenReady(const std::vector<std::string>& files);

// The same, for a start without a display (over ssh, from a script): handing files over needs
// none. The GUI must not have been started; the call leaves no application object behind.
std::optional<int> HandOverWithoutDisplay(const std::vector<std::string>& files, bool enqueue);
// Whether the environment names a display (or a Qt platform) a window could be opened on.
bool DisplayConfigured();
