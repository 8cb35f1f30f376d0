// Opening what a queue entry names: a whole file, or a cue sheet's track as the range of its
// file that it is (music_range.h), with one line saying why when it cannot be played.
#pragma once

#include <string>

#include "app/queue_entry.h"
#include "engine/frontend/t_music.h"

// As OpenMusicFile for a whole file; for a range, the music plays only the entry's frames and
// its length, position and seeks are the range's. Any thread but the audio thread.
TMusicPtr OpenQueueEntry(const QueueEntry& entry, std::string* why);
