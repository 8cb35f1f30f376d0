/*
 * Holds one of three byte sources (a path, a blob name or a memory bank) in a variant. Each
 * accessor points into the alternative held, or is null. Open picks the stream kind from whichever
 * is present.
 */
#include "engine/frontend/music_origin.h"

#include <utility>

#include "platform/blob_registry.h"

MusicOrigin MusicOrigin::File(std::string path) { return MusicOrigin(FileName{std::move(path)}); }
MusicOrigin MusicOrigin::Embedded(std::string blobName) { return MusicOrigin(BlobKey{std::move(blobName)}); }
MusicOrigin MusicOrigin::Bank(MemoryBankPtr bank) { return MusicOrigin(std::move(bank)); }

const std::string* MusicOrigin::FilePath() const {
  const FileName* file = std::get_if<FileName>(&where_);
  return file ? &file->path : nullptr;
}

const std::string* MusicOrigin::BlobName() const {
  const BlobKey* blob = std::get_if<BlobKey>(&where_);
  return blob ? &blob->name : nullptr;
}

const MemoryBankPtr* MusicOrigin::MemoryBank() const { return std::get_if<MemoryBankPtr>(&where_); }

MvStreamPtr MusicOrigin::Open() const {
  // An empty path opens nothing instead of reaching the OS.
  if (const std::string* path = FilePath()) return path->empty() ? nullptr : MvStreamPtr(OpenFileStream(*path));
  if (const std::string* name = BlobName()) {
    const Blob blob = BlobRegistry::Find(*name);
    return blob.data ? MvStreamPtr(OpenMemoryStream(blob.data, static_cast<int64_t>(blob.size))) : nullptr;
  }
  // Neither path nor blob, so the variant holds the bank and this dereference is valid.
  const MemoryBankPtr& bank = *MemoryBank();
  return bank ? MvStreamPtr(OpenMemoryStream(bank->Data(), bank->Size(), bank)) : nullptr;
}
