// MusicOrigin: where a music's bytes come from - a file by its path, a blob compiled into the
// program (by its name in BlobRegistry) or a memory bank. The loader registry opens the stream
// from it, and a loader that needs more than the stream (a WavPack correction file beside a
// path) asks it what it is; no text is searched for markers.
#pragma once

#include <string>
#include <variant>

#include "platform/memory_bank.h"
#include "engine/decoders/mv_stream.h"

class MusicOrigin {
 public:
  // The path is handed to the OS as its bytes, whatever it contains.
  static MusicOrigin File(std::string path);
  static MusicOrigin Embedded(std::string blobName);
  static MusicOrigin Bank(MemoryBankPtr bank);

  // Each null unless the origin is of that kind.
  const std::string* FilePath() const;
  const std::string* BlobName() const;
  const MemoryBankPtr* MemoryBank() const;

  // A stream over the bytes: the file's, the blob's, or the bank's (the stream keeps the bank
  // alive, since a channel may play the source after the music object is gone). Null when
  // nothing opens: no such file, no such blob, no bank.
  MvStreamPtr Open() const;

 private:
  struct FileName {
    std::string path;
  };
  struct BlobKey {
    std::string name;
  };
  explicit MusicOrigin(std::variant<FileName, BlobKey, MemoryBankPtr> where) : where_(std::move(where)) {}
  std::variant<FileName, BlobKey, MemoryBankPtr> where_;
};
