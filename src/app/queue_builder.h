// Turning what the user gave (files named on the command line, a drop, a multiple selection in
// Open, folders) into the files of a play queue, in order, with what was left out and why.
// No window involved; application thread.
#pragma once

#include <string>
#include <vector>

#include "app/queue_entry.h"
#include "app/track_chain.h"

struct QueueFiles {
  std::vector<std::string> files;              // playable, in the order they play
  std::vector<TrackChain::Skipped> leftOut;    // no loader accepts them, or they are missing
};

// Each input in order: a playlist or cue sheet (ExpandListInputs) gives the files it names; a
// file as it stands; a folder gives its files in natural name order,
// then each of its subfolders' files (one level deep, the subfolders in natural order too).
// Files that cannot be played are left out (a folder's hidden files are not looked at).
QueueFiles BuildQueue(const std::vector<std::string>& inputs);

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

// The status line for what was left out: `"x.txt": not a ...` for one, `2 files left out:
// "x.txt": not a ...` for more (the reason of the first); empty when nothing was.
std::string LeftOutMessage(const std::vector<TrackChain::Skipped>& leftOut);
