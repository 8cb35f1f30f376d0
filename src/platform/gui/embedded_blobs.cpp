#include "platform/gui/embedded_blobs.h"

#include <cstddef>

#include "platform/blob_registry.h"

// Generated at build time from resources/vu8.png (embed_blob.cmake).
extern const unsigned char kVu8Png[];
extern const std::size_t kVu8PngSize;

void RegisterEmbeddedBlobs() { BlobRegistry::Register("vu8.png", kVu8Png, kVu8PngSize); }
