// The file-open dialog. The program can replace it (tests answer a path without a dialog).
#pragma once

#include <functional>
#include <string>
#include <vector>

struct FileRequest {
  std::string title;
  std::string filter;  // "Label:ext,ext;Label:ext;All Files:*" (see QtFileFilter)
  std::string initial_path;
  bool multiple = false;  // several files may be chosen (RequestFiles)
  bool save = false;      // a name to write to (RequestSaveFile)
};

// Answers the chosen path, or "" when cancelled.
using FileRequester = std::function<std::string(const FileRequest&)>;

// Shows the requester (by default a modal Qt dialog over the active window).
std::string RequestFile(const std::string& title, const std::string& filter, const std::string& initial_path = "");
// The same, where several files may be chosen at once: the paths in the order the dialog gives
// them, none when cancelled. A replacement answers them one per line.
std::vector<std::string> RequestFiles(const std::string& title, const std::string& filter,
                                      const std::string& initial_path = "");
// A name to save to (the dialog asks before an existing file is replaced); "" when cancelled.
std::string RequestSaveFile(const std::string& title, const std::string& filter, const std::string& initial_path = "");
// Installs a replacement; an empty one restores the dialog. Answers the previous one.
FileRequester SetFileRequester(FileRequester requester);

// "All supported:,flac,wav;FLAC:flac;All Files:*" -> "All supported (*.flac *.wav);;FLAC
// (*.flac);;All Files (*)". Groups are separated by ';', label and extensions by the first
// ':', extensions by ','. Empty extensions are skipped, as are extensions holding characters
// that would break the filter; a group left without extensions is dropped.
std::string QtFileFilter(const std::string& filter);
