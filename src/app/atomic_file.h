// Writing a file whole or not at all: the text goes to a temporary file beside it, is flushed
// to the disk (fsync), and replaces the file by rename; a crash or a full disk leaves the old
// file as it was. Any thread.
#pragma once

#include <string>

// False with *why (strerror's words) when any step fails; the temporary file is removed then.
bool WriteFileAtomically(const std::string& path, const std::string& contents, std::string* why);
