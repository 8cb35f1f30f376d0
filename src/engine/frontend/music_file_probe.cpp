/*
 * Tells whether a path may be playable music from its opening bytes alone, judged by each
 * registered loader's header probe. When an ID3v2 tag leads, a second window just past the tag is
 * read too, and the file is closed before any probe runs.
 */
#include "engine/frontend/music_file_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/core/regular_file.h"
#include "engine/frontend/mv_loader.h"

namespace {

// Reads up to `bytes` at `offset`; answers what was read (short at the end of the file).
std::vector<uint8_t> ReadAt(int fd, int64_t offset, size_t bytes) {
  std::vector<uint8_t> data(bytes);
  size_t done = 0;
  while (done < bytes) {
    const ssize_t got = ::pread(fd, data.data() + done, bytes - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    // An interrupted read is retried; zero at end of file, or any other error, stops with what was
    // gathered.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  data.resize(done);
  return data;
}

// Bytes looked at after a leading ID3v2 tag: enough for any kind's signature there.
constexpr size_t kAfterTagBytes = 4096;

}  // namespace

bool ProbeMusicFile(const std::string& path, std::string* why) {
  std::string reason;
  const int fd = OpenRegularFile(path, O_RDONLY, &reason);
  if (fd < 0) {
    if (why) *why = reason;
    return false;
  }
  struct stat st {};
  // A failed fstat leaves the size 0 rather than failing the probe.
  const int64_t fileBytes = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  const std::vector<uint8_t> start = ReadAt(fd, 0, HeaderView::kHeadBytes);
  std::vector<uint8_t> after;
  HeaderView head;
  head.start = start;
  // Without a leading tag, afterTags views the same bytes as the head.
  head.afterTags = head.start;
  head.fileBytes = fileBytes;
  if (const int64_t tag = Id3v2TagBytes(start); tag > 0) {
    after = ReadAt(fd, tag, kAfterTagBytes);
    head.afterTags = after;
  }
  ::close(fd);
  const std::vector<MvLoader>& loaders = MvLoader::List();
  const bool may = std::any_of(loaders.begin(), loaders.end(), [&head](const MvLoader& loader) {
    // A record without Func is skipped; one with Func but no Probe accepts any file.
    return loader.Func && (!loader.Probe || loader.Probe(head));
  });
  if (why) *why = may ? "" : MvLoader::NotRecognised();
  return may;
}
