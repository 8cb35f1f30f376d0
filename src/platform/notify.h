// Messages to the user. By default a message is one line on stderr; the GUI layer installs a
// handler that shows a message box instead.
#pragma once

#include <functional>
#include <string>

using NotifyHandler = std::function<void(const std::string& text, bool serious)>;

// serious: an error rather than information (changes the icon, or the stderr prefix).
void Notify(const std::string& text, bool serious = false);
// Installs a handler; an empty one restores the stderr line. Answers the previous handler.
NotifyHandler SetNotifyHandler(NotifyHandler handler);
