#include "engine/core/regular_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

int OpenRegularFile(const std::string& path, int flags, std::string* why, int64_t maxBytes, int mode) {
  // errno is left as the failure set it (EINVAL for a name that is not a regular file or too
  // large), so that a caller can tell a link refused by O_NOFOLLOW (ELOOP) apart.
  const auto fail = [why](std::string text, int err = EINVAL) {
    if (why) *why = std::move(text);
    errno = err;
    return -1;
  };
  if (path.empty()) return fail("no file name");
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    return fail(err == EISDIR ? "a folder, not a regular file" : std::strerror(err), err);
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(std::strerror(err), err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? "a folder, not a regular file" : "not a regular file");
  }
  // The kernel's own files call themselves regular, but are no files: /proc/kmsg waits for
  // messages (and reading takes them from the system log), others never end or change as read.
  struct statfs fs{};
  if (::fstatfs(fd, &fs) == 0 && (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC ||
                                  fs.f_type == DEBUGFS_MAGIC || fs.f_type == TRACEFS_MAGIC)) {
    ::close(fd);
    return fail("not a regular file (a kernel file)");
  }
  if (st.st_size > maxBytes) {
    ::close(fd);
    if (maxBytes >= 1024 * 1024 && maxBytes % (1024 * 1024) == 0)
      return fail("larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MB");
    return fail("larger than " + std::to_string(maxBytes) + " bytes");
  }
  if (why) why->clear();
  return fd;
}
