/*
 * Opens the entry's whole file, then wraps it in MusicRange only when the entry is a range.
 */
#include "app/open_queue_entry.h"

#include "app/open_music_file.h"
#include "engine/frontend/music_range.h"

TMusicPtr OpenQueueEntry(const QueueEntry& entry, std::string* why) {
  TMusicPtr music = OpenMusicFile(entry.path, why);
  if (!music || !entry.IsRange()) return music;
  return MusicRange(std::move(music), entry.startFrame, entry.endFrame, why);
}
