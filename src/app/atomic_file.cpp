/*
 * Writes the new contents to a temporary file beside the target, named from the path and the
 * process id, flushes and closes it, then renames it over the target and flushes the containing
 * folder so that the rename is also on disk.
 */
#include "app/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool WriteFileAtomically(const std::string& path, const std::string& contents, std::string* why) {
  const std::string temp = path + ".tmp-" + std::to_string(getpid());
  // errno is saved before close and unlink can change it, so *why describes the step that failed.
  const auto fail = [&](int fd) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    if (why) *why = std::strerror(error);
    return false;
  };
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(-1);
  size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    // An interrupted write is retried; a write of zero bytes counts as a failure, so the loop
    // cannot spin forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(fd);
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(fd);
  // The descriptor has already been given to close, so fail must not close it again.
  if (::close(fd) != 0) return fail(-1);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(-1);
  // The rename itself reaches the disk with its folder.
  const size_t slash = path.rfind('/');
  // A bare name means the current folder, and "/x" means the root.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}
