// A decoded picture. Loads from a file path or from an embedded blob ("incbin::NAME", see
// BlobRegistry); PNG and the other formats Qt reads.
#pragma once

#include <memory>
#include <string>

#include "platform/gui/gadget.h"

class QImage;

class Pixmap {
 public:
  // Answers null when nothing is registered or found under the url, or it does not decode.
  static std::shared_ptr<Pixmap> Load(const std::string& url);
  ~Pixmap();

  int Width() const;
  int Height() const;
  // Colour of one pixel; {0, 0, 0} outside the picture.
  Rgb PixelAt(int x, int y) const;

  const QImage& NativeImage() const;

 private:
  Pixmap();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Shorthand for Pixmap::Load.
std::shared_ptr<Pixmap> LoadPixmap(const std::string& url);
