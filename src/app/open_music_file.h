// Opening a file to play, with one line saying why when it cannot be played: the command-line
// modes and the window use the same checks and the same words.
#pragma once

#include <string>

#include "engine/frontend/t_music.h"

// Loads path through the loader registry (the content decides the format). On failure answers
// null and sets *why (when given) to a short reason without the path ("not a regular file",
// ...), the way every loader says why.
TMusicPtr OpenMusicFile(const std::string& path, std::string* why);
