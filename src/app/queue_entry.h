// One entry of the play queue: what plays (a file, or a cue sheet's track of one), and what a
// playlist or cue sheet said of it before the file was opened. Shared by the queue builder, the
// playlist and cue readers, the track chain, the queue window and the bus.
#pragma once

#include <cstdint>
#include <string>

struct QueueEntry {
  std::string path;       // the file that plays, as given (absolute once a playlist resolved it)
  std::string title;      // from a playlist's #EXTINF, a PLS/XSPF title or a cue TITLE; "" when none
  std::string performer;  // a cue sheet's PERFORMER or the artist part of #EXTINF; "" when none
  // A cue sheet's track is a range of its file, in the file's own sample frames; a plain file
  // plays whole (0, -1).
  int64_t startFrame = 0;
  int64_t endFrame = -1;  // exclusive; -1: to the file's end

  bool IsRange() const { return startFrame != 0 || endFrame >= 0; }
  bool operator==(const QueueEntry&) const = default;
};
