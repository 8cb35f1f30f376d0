/*
 * Declares the byte arrays and sizes generated at build time, registers them with BlobRegistry
 * under short names, and builds the matching incbin urls for the application icon from the same
 * table.
 */
#include "platform/gui/embedded_blobs.h"

#include <cstddef>

#include "platform/blob_registry.h"

// Generated at build time from resources/vu8.png and data/icons/ (embed_blob.cmake).
#define MV_EMBEDDED(symbol)               \
  extern const unsigned char symbol[];    \
  extern const std::size_t symbol##Size;
MV_EMBEDDED(kVu8Png)
MV_EMBEDDED(kIcon16Png)
MV_EMBEDDED(kIcon22Png)
MV_EMBEDDED(kIcon24Png)
MV_EMBEDDED(kIcon32Png)
MV_EMBEDDED(kIcon48Png)
MV_EMBEDDED(kIcon64Png)
MV_EMBEDDED(kIcon128Png)
MV_EMBEDDED(kIcon256Png)
#undef MV_EMBEDDED

namespace {

struct Embedded {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};

// Smallest first; EmbeddedIconUrls keeps this order, and these names serve both as the registry
// keys and as the url suffixes.
const Embedded kIcons[] = {
    {"mvplayer-16.png", kIcon16Png, kIcon16PngSize},    {"mvplayer-22.png", kIcon22Png, kIcon22PngSize},
    {"mvplayer-24.png", kIcon24Png, kIcon24PngSize},    {"mvplayer-32.png", kIcon32Png, kIcon32PngSize},
    {"mvplayer-48.png", kIcon48Png, kIcon48PngSize},    {"mvplayer-64.png", kIcon64Png, kIcon64PngSize},
    {"mvplayer-128.png", kIcon128Png, kIcon128PngSize}, {"mvplayer-256.png", kIcon256Png, kIcon256PngSize},
};

}  // namespace

// Registering a name again replaces its entry with the same pointer, so repeated calls change
// nothing.
void RegisterEmbeddedBlobs() {
  BlobRegistry::Register("vu8.png", kVu8Png, kVu8PngSize);
  for (const Embedded& icon : kIcons) BlobRegistry::Register(icon.name, icon.data, icon.size);
}

std::vector<std::string> EmbeddedIconUrls() {
  std::vector<std::string> urls;
  for (const Embedded& icon : kIcons) urls.push_back(std::string("incbin::") + icon.name);
  return urls;
}
