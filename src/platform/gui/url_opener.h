// Opening web addresses in the default browser and files in the desktop's default application,
// through the desktop services (never a shell). The program can replace the opener (tests
// record the url instead).
#pragma once

#include <functional>
#include <string>

// Answers whether the desktop accepted the url.
using UrlOpener = std::function<bool(const std::string& url)>;
// Told why, when the program started for an accepted url reports within a few seconds that it
// failed (no application for it, or one that could not start). GUI thread, later.
using OpenFailure = std::function<void(const std::string& why)>;

// Only http and https addresses are opened; anything else answers false.
bool OpenUrl(const std::string& url, OpenFailure failed = {});
// Opens an existing regular file (as a file:// url of its absolute path) in the application
// the desktop uses for its type, a text editor for a text file. False when there is no
// such file.
bool OpenFileInEditor(const std::string& path, OpenFailure failed = {});
// Installs a replacement; an empty one restores the desktop services. Answers the previous one.
UrlOpener SetUrlOpener(UrlOpener opener);
