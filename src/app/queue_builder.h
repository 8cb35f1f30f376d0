// Turning what the user gave (files named on the command line, a drop, a multiple selection in
// Open, folders) into the entries of a play queue, in order, with what was left out and why.
// No window involved; any one thread at a time (the window runs it on a thread of its own:
// queue_build.h).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/queue_entry.h"
#include "app/track_chain.h"

// A queue holds at most this many entries; what a folder has beyond it is counted, not queued.
inline constexpr size_t kMaxQueueEntries = 100000;

struct QueueFiles {
  std::vector<QueueEntry> entries;             // playable, in the order they play
  std::vector<TrackChain::Skipped> leftOut;    // no loader accepts them, or they are missing
  size_t beyondBound = 0;                      // files past kMaxQueueEntries, not queued
};

// Each input in order, expanded into entries: a file as it stands; a playlist or cue sheet
// (or a FLAC with a cue sheet inside) the entries it names (ExpandPlaylist); a folder, to any depth, gives
// its files in natural name order, then each of its subfolders' in turn (natural order too).
// Hidden entries (".name") are not looked at; a folder reached again through a link (a loop) is
// passed over. With `check`, files whose first bytes no kind takes are left out (each file's
// header is read: ProbeMusicFile, never the whole file); without, every regular file is taken.
// Either way a file may still fail to load when its turn comes: the track chain skips it then.
QueueFiles BuildQueue(const std::vector<std::string>& inputs, bool check = true);
// The same, checked, into `out`, calling `progress` after each file looked at: it may move the
// entries and left-out files found so far out of `out`, and answer false to stop.
void BuildQueue(const std::vector<std::string>& inputs, QueueFiles& out, const std::function<bool()>& progress);

// For the command-line modes: each folder among `inputs` replaced by its playable files (as the
// window would queue them), files kept as named (checked later as every file is). Answers the
// list; a folder without any playable file sets *problem to one line ("cannot open F: no
// playable file in it") and answers nothing.
std::vector<std::string> ExpandFolders(const std::vector<std::string>& inputs, std::string* problem);

// The line that says which entry plays: "[2/12] Artist – Title" (the file's tags; its name
// when it has no title).
std::string NowPlayingLine(size_t number, size_t count, const std::string& path);

// The inputs with each playlist or cue sheet (or FLAC with a cue sheet inside) replaced by the
// entries it names, in order (playlist_reader.h): titles, performers, a cue track's range;
// anything else is an entry of its own, unchecked. Entries whose files are missing, and lists
// refused whole, are added to leftOut with why.
std::vector<QueueEntry> ExpandListEntries(const std::vector<std::string>& inputs,
                                          std::vector<TrackChain::Skipped>& leftOut);
// The same as file names, for a queue of files: a cue sheet's tracks of one file give that
// file once (it plays whole).
std::vector<std::string> ExpandListInputs(const std::vector<std::string>& inputs,
                                          std::vector<TrackChain::Skipped>& leftOut);

// Natural name order: runs of digits compare by their value ("2 - x" before "10 - y"), the rest
// by character, case-insensitively, ties broken by the plain byte order.
bool NaturalLess(const std::string& a, const std::string& b);

// The status line for what was left out: `1 file left out: "x.txt": not a ...` for one,
// `2 files left out: "x.txt": not a ...` for more (the reason of the first), and the bound when
// it was reached; empty when nothing was left out.
std::string LeftOutMessage(const std::vector<TrackChain::Skipped>& leftOut, size_t beyondBound = 0);
