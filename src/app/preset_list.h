// The preset list file, mv_list.txt in the working directory: one path per line, CR LF line
// ends, paths kept as their bytes (UTF-8). Its first ten lines are the ten preset check boxes.
// GUI thread only.
//
// Reading: a line ends at LF, at a zero byte or at the end of the file; CRs anywhere in a line
// are dropped. Writing (AppendToList): the entry, CR LF, then a line holding a lone CR (13 13
// 10). On a file that ends in that lone-CR line, the write starts one byte before the end, so
// its LF is overwritten and the lone-CR line joins the new entry (and reads as the entry
// alone). Any other file keeps every byte: one that ends in LF gets the entry after it, one
// whose last line has no line end gets CR LF first.
#pragma once

#include <sys/types.h>

#include <array>
#include <string>

#include "platform/gui/url_opener.h"

class Gadget;

inline constexpr char kPresetListFile[] = "mv_list.txt";
using PresetArray = std::array<std::string, 20>;  // entries 0..9 used; entry i is check box i+1

// Reads the first ten lines of the list into presets[0..9], "Empty" for an empty line or one
// past the end. When the file cannot be opened for reading, presets keep their contents; the
// answer is "" then only when there is no file, otherwise why (a FIFO, a folder, a link loop:
// only a regular file is read).
std::string LoadPresetList(PresetArray& presets, const std::string& path = kPresetListFile);
// Appends entry as described above, creating the file when there is none. Answers "" when the
// entry was written whole, otherwise why nothing was (the file keeps its old bytes): an entry
// holding a line end, a symbolic link (never followed, never created through), something else
// than a regular file, or the system's reason (read-only, no space, I/O error).
std::string AppendToList(const std::string& path, const std::string& entry);
// The write AppendToList makes (pwrite); tests put one here that fails part-way. Null: pwrite.
using ListWriteFunction = ssize_t (*)(int fd, const void* data, size_t bytes, off_t at);
void SetListWriteFunction(ListWriteFunction write);
// The check-box label of an entry: its last path component (backslashes count as slashes)
// without the extension (from the last dot after the last slash on).
std::string PresetLabel(const std::string& entry);

// The handlers of the two list buttons (called by the window's event handler).
// "Place to list": appends currentFile to mv_list.txt, reloads the presets and relabels the ten
// boxes (selected and enabled states unchanged), answering "". Otherwise (no current file, or
// the list refused it) changes nothing and answers what the status bar is to say.
std::string PlaceToList(PresetArray& presets, const std::string& currentFile, const std::array<Gadget*, 10>& boxes);
// "Edit the list": opens mv_list.txt in the desktop's default editor, creating it empty first
// when there is none; never waits. Answers why it could not be opened ("" when the desktop took
// it); a failure the editor's start reports later goes to failed.
std::string EditTheList(OpenFailure failed = {});
