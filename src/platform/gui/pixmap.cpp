/*
 * Decodes a picture once, from a file or a registered blob, into a 32-bit QImage that the size and
 * pixel accessors then read; Load is the only way to get a Pixmap.
 */
#include "platform/gui/pixmap.h"

#include <QByteArray>
#include <QImage>
#include <limits>

#include "platform/blob_registry.h"

namespace {
constexpr const char kBlobPrefix[] = "incbin::";
constexpr int kMaxSide = 16384;  // refuse absurd pictures rather than allocate for them
}  // namespace

struct Pixmap::Impl {
  QImage image;
};

Pixmap::Pixmap() : impl_(std::make_unique<Impl>()) {}
Pixmap::~Pixmap() = default;

std::shared_ptr<Pixmap> Pixmap::Load(const std::string& url) {
  if (url.empty()) return nullptr;
  QImage image;
  // The url starts with the prefix: "incbin::logo" looks up "logo", because the terminator is left
  // out of the prefix's length.
  if (url.rfind(kBlobPrefix, 0) == 0) {
    const Blob blob = BlobRegistry::Find(url.substr(sizeof(kBlobPrefix) - 1));
    if (!blob.data || blob.size == 0 || blob.size > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
    // fromRawData wraps the blob without copying it; the decoded image holds its own pixels, so
    // the blob only has to outlive this call.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(blob.data), static_cast<qsizetype>(blob.size));
    if (!image.loadFromData(bytes)) return nullptr;
  } else if (!image.load(QString::fromLocal8Bit(url.c_str()))) {
    return nullptr;
  }
  if (image.isNull() || image.width() > kMaxSide || image.height() > kMaxSide) return nullptr;
  std::shared_ptr<Pixmap> p(new Pixmap());
  // Both formats hold one 32-bit value per pixel, which PixelAt splits into its channels.
  p->impl_->image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  return p;
}

int Pixmap::Width() const { return impl_->image.width(); }
int Pixmap::Height() const { return impl_->image.height(); }

Rgb Pixmap::PixelAt(int x, int y) const {
  if (!impl_->image.valid(x, y)) return {};
  const QRgb c = impl_->image.pixel(x, y);
  return Rgb{qRed(c), qGreen(c), qBlue(c)};
}

const QImage& Pixmap::NativeImage() const { return impl_->image; }

std::shared_ptr<Pixmap> LoadPixmap(const std::string& url) { return Pixmap::Load(url); }
