/*
 * Keeps a name-to-pointer map behind one mutex; both are function-local statics, built on first
 * use, so Register works whenever it is first called.
 */
#include "platform/blob_registry.h"

#include <map>
#include <mutex>

namespace {
std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, Blob>& Registry() {
  static std::map<std::string, Blob> blobs;
  return blobs;
}
}  // namespace

void BlobRegistry::Register(const std::string& name, const void* data, size_t size) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  // Only the pointer is stored; null data gets size 0.
  Registry()[name] = Blob{static_cast<const uint8_t*>(data), data ? size : 0};
}

Blob BlobRegistry::Find(const std::string& name) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = Registry().find(name);
  return it == Registry().end() ? Blob{} : it->second;
}
