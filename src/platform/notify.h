// Messages to the user. The window program installs a handler that shows a message box and
// returns once it was acknowledged; without a handler (command line, tests) the text is one
// line on stderr.
#pragma once

#include <functional>
#include <string>

// serious: 0 for information, non-zero for an error.
void Notify(const std::string& text, int serious = 0);
// A null handler restores the stderr line.
void SetNotifyHandler(std::function<void(const std::string&, int)> handler);
