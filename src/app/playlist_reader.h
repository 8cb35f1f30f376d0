// Playlists and cue sheets as queue inputs: an M3U/M3U8, PLS or XSPF playlist, an external cue
// sheet, or a FLAC file with a cue sheet inside, expanded into the queue entries it names, with
// names resolved against the list's folder and the entries whose files are missing left out.
// A list entry that is itself a list expands in its place. Reads files; application or loader
// thread, never the audio thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/queue_entry.h"
#include "app/track_chain.h"

enum class PlaylistKind { kNone, kM3u, kPls, kXspf, kCueSheet };

// What the first bytes of a file (up to kPlaylistHeadBytes) and its name say it is. The content
// decides where it can ("#EXTM3U", "[playlist]", an XSPF root, a cue sheet's FILE and TRACK
// lines), whatever the extension; the extension (.m3u, .m3u8, .pls, .xspf, .cue) decides only
// for text without such a mark (a plain M3U of names, a cue sheet led by long comments).
PlaylistKind PlaylistKindOf(std::string_view head, const std::string& path);
// "M3U playlist", "PLS playlist", "XSPF playlist", "cue sheet"; "" for kNone.
const char* PlaylistKindName(PlaylistKind kind);
inline constexpr size_t kPlaylistHeadBytes = 4096;

// Playlists are text: a bigger file is refused rather than read.
inline constexpr int64_t kMaxPlaylistBytes = 16 << 20;
// Lists inside lists: deeper nesting is refused as nesting without end.
inline constexpr int kMaxPlaylistDepth = 8;
// Entries one expansion yields at most (lists that name each other many times over).
inline constexpr size_t kMaxPlaylistEntries = 100000;

struct PlaylistExpansion {
  // False: the path is no list (nor a FLAC with a cue sheet inside): it is queued as it stands.
  bool isList = false;
  // The outermost list's kind; kNone for a FLAC whose embedded cue sheet gave the entries.
  PlaylistKind kind = PlaylistKind::kNone;
  std::vector<QueueEntry> entries;            // in playing order
  std::vector<TrackChain::Skipped> leftOut;   // entries whose files are missing, with why
  // Not empty: the list cannot be used at all, and why in one line ("the playlist names
  // itself", "playlists nest too deep", "not a usable cue sheet: ..."); entries are empty.
  std::string refused;
};

// True when the file at path is a list ExpandPlaylist expands (reads its first bytes, and a
// FLAC's metadata).
bool IsListFile(const std::string& path);

// Expands the file at path when it is a list (see PlaylistExpansion). Only regular files are
// opened, without waiting on a FIFO or device (O_NONBLOCK, then fstat).
PlaylistExpansion ExpandPlaylist(const std::string& path);
