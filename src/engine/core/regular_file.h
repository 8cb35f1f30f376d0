// Opening a file whose name came from outside (the command line, a drop, the bus, a list, the
// settings): only a regular file is ever opened, and opening never waits. A FIFO would block
// open() until a writer came, a device or /proc file can read forever, a folder never ends.
#pragma once

#include <cstdint>
#include <string>

// Opens path with `flags` (O_RDONLY, or O_RDWR | O_CREAT ...) plus O_NONBLOCK and O_CLOEXEC,
// and answers the descriptor when fstat says it is a regular file of at most maxBytes bytes.
// Files of /proc and /sys are refused too: they call themselves regular, but /proc/kmsg waits
// for data and others never end. O_NONBLOCK stays set: it changes nothing for a file on a disk.
// Otherwise -1, with *why (when given) saying why in a few words ("not a regular file",
// "larger than 1 MB", or the system's text), and errno set (EINVAL for those two refusals).
int OpenRegularFile(const std::string& path, int flags, std::string* why = nullptr,
                    int64_t maxBytes = INT64_MAX, int mode = 0666);
