// Named blobs of data compiled into the program (the "incbin::NAME" urls). The registry only
// points at the data; it must live for the whole run (static storage).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Blob {
  const uint8_t* data = nullptr;  // null when the name is not registered
  size_t size = 0;
};

class BlobRegistry {
 public:
  // A later registration of the same name replaces the earlier one.
  static void Register(const std::string& name, const void* data, size_t size);
  static Blob Find(const std::string& name);
};
