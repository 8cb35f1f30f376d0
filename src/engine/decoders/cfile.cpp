#include "engine/decoders/cfile.h"

#include <fcntl.h>
#include <unistd.h>

#include "engine/core/regular_file.h"

cfile* cfile::Open(const std::string& path) {
  // Only regular files, and never a wait: fopen would block on a FIFO (a .wvc beside a .wv is
  // opened by name too), a folder opens "rb" but every read fails without raising end-of-file,
  // and a pipe or device has no size to measure.
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    return nullptr;
  }
  int64_t size = 0;
  if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
  fseeko(f, 0, SEEK_SET);
  if (size < 0) {
    std::fclose(f);
    return nullptr;
  }
  return new cfile(f, size);
}

cfile::~cfile() { Close(); }

void cfile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

// A read error counts as the end too: nothing more can be read, and a caller that waits for
// the end must not spin on an error that never raises end-of-file.
int32_t cfile::Eof() { return file_ && (std::feof(file_) || std::ferror(file_)) ? 1 : 0; }

int64_t cfile::Size() { return size_; }

int64_t cfile::Pos() {
  if (!file_) return -1;
  if (Eof()) return -1;
  return ftello(file_);
}

int64_t cfile::Seek(int64_t offset) { return SeekFrom(offset, 0); }

int64_t cfile::SeekFrom(int64_t offset, int32_t origin) {
  if (!file_) return -1;
  const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  fseeko(file_, offset, whence);
  std::clearerr(file_);  // a seek starts afresh, as it does for the end-of-file indicator
  return ftello(file_);
}

void cfile::Flush() {
  if (file_) std::fflush(file_);
}

int32_t cfile::Read(void* buffer, int32_t count) {
  if (!file_ || count <= 0 || Eof()) return 0;
  return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), file_));
}

int32_t cfile::RawRead(void* buffer, int32_t count) {
  if (!file_ || count <= 0) return 0;
  return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), file_));
}
