#include "app/preset_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include "engine/frontend/file_access.h"
#include "platform/gui/gadget.h"
#include "platform/gui/url_opener.h"

namespace {

constexpr int kPresetCount = 10;
// What every append ends with: a line holding a lone CR.
constexpr char kTerminator[] = "\r\r\n";
// Longest line kept; the rest of a longer line is read and dropped. Far beyond any path, so a
// damaged or foreign file cannot make the player hold an arbitrary amount of memory.
constexpr size_t kMaxLineBytes = 64 * 1024;

// An open descriptor, closed on scope exit.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Buffered reading of lines: a line ends at LF, a zero byte or the end of the file; CRs are
// dropped. Past the end every line reads as empty.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  std::string Next() {
    std::string line;
    for (;;) {
      if (pos_ == len_ && !Fill()) return line;
      const unsigned char c = buf_[pos_++];
      if (c == '\n' || c == 0) return line;
      if (c != '\r' && line.size() < kMaxLineBytes) line.push_back(static_cast<char>(c));
    }
  }

 private:
  bool Fill() {
    if (eof_) return false;
    ssize_t n;
    do {
      n = ::read(fd_, buf_, sizeof buf_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    pos_ = 0;
    len_ = static_cast<size_t>(n);
    return true;
  }

  int fd_;
  unsigned char buf_[4096];
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

ListWriteFunction g_write = &::pwrite;

// Writes all of bytes at `at`: one write, unless the system takes less (then the rest follows).
// Answers 0 or the errno of the failure (ENOSPC when a write takes nothing).
int WriteAllAt(int fd, const std::string& bytes, off_t at) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = g_write(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno != 0 ? errno : EIO;
    if (n == 0) return ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

std::string LoadPresetList(PresetArray& presets, const std::string& path) {
  std::string why;
  Fd fd(OpenRegularFile(path, O_RDONLY, &why));
  if (fd.get() < 0) {
    // No list (or not a file): the presets keep what they hold. Only a missing one is normal.
    struct stat st{};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT ? "" : why;
  }
  LineReader reader(fd.get());
  for (int i = 0; i < kPresetCount; ++i) {
    std::string line = reader.Next();
    presets[static_cast<size_t>(i)] = line.empty() ? "Empty" : std::move(line);
  }
  return "";
}

void SetListWriteFunction(ListWriteFunction write) { g_write = write != nullptr ? write : &::pwrite; }

std::string AppendToList(const std::string& path, const std::string& entry) {
  if (entry.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    return "the file name contains a line end, which a list entry cannot hold";
  // The list is a regular file of its own: a link is not written through (nor its target made).
  std::string why;
  const int raw = OpenRegularFile(path, O_RDWR | O_CREAT | O_NOFOLLOW, &why);
  if (raw < 0) {
    if (errno == ELOOP) return path + " is a symbolic link";
    if (why.find("not a regular file") != std::string::npos) return path + " is not a regular file";
    return why;
  }
  Fd fd(raw);
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return std::strerror(errno);
  // The last three bytes say how the file ends (fewer on a shorter file).
  char tail[3] = {};
  const off_t tail_at = st.st_size > 3 ? st.st_size - 3 : 0;
  const ssize_t tail_len = ::pread(fd.get(), tail, sizeof tail, tail_at);
  if (tail_len < 0) return std::strerror(errno);
  const std::string end(tail, static_cast<size_t>(tail_len));
  off_t at = st.st_size;
  std::string bytes = entry + "\r\n" + kTerminator;
  if (end == kTerminator) {
    at = st.st_size - 1;  // our own lone-CR line: its LF is overwritten, the line joins the entry
  } else if (!end.empty() && end.back() != '\n') {
    bytes = "\r\n" + bytes;  // the last line has no line end: it keeps its bytes
  }
  const int failed = WriteAllAt(fd.get(), bytes, at);
  if (failed != 0) {
    // Whole or not at all: back to the old length, and the LF the entry began over put back.
    (void)::ftruncate(fd.get(), st.st_size);
    if (at < st.st_size) (void)::pwrite(fd.get(), "\n", 1, at);
    return std::strerror(failed);
  }
  if (::fsync(fd.get()) != 0 && errno != EINVAL) {
    const int synced = errno;
    (void)::ftruncate(fd.get(), st.st_size);
    if (at < st.st_size) (void)::pwrite(fd.get(), "\n", 1, at);
    return std::strerror(synced);
  }
  return {};
}

std::string PresetLabel(const std::string& entry) {
  const size_t slash = entry.find_last_of("/\\");
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = entry.find_last_of('.');
  const size_t end = dot != std::string::npos && dot >= start ? dot : entry.size();
  return entry.substr(start, end - start);
}

std::string PlaceToList(PresetArray& presets, const std::string& currentFile, const std::array<Gadget*, 10>& boxes) {
  if (currentFile.empty()) return "Place to list: no file has been opened yet";
  const std::string why = AppendToList(kPresetListFile, currentFile);
  if (!why.empty()) return "Cannot add to the list: " + why;
  LoadPresetList(presets);
  for (size_t i = 0; i < boxes.size(); ++i)
    if (boxes[i]) boxes[i]->SetText(PresetLabel(presets[i]));
  return {};
}

std::string EditTheList(OpenFailure failed) {
  // An editor opened on a missing file may refuse it, or not save to this name: the list
  // exists first. Nothing is written to one that exists.
  {
    Fd created(OpenRegularFile(kPresetListFile, O_RDWR | O_CREAT | O_NOFOLLOW));
    if (created.get() < 0) return "it cannot be made or is no file";
  }
  // Through the desktop services, never a shell; the editor is not waited for.
  if (!OpenFileInEditor(kPresetListFile, std::move(failed))) return "no program opens it";
  return "";
}
