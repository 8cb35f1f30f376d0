// The embedded meter picture and loading pictures from blobs and files.
#include "platform/gui/pixmap.h"

#include <QImage>
#include <cstring>
#include <fstream>

#include "platform/blob_registry.h"
#include "platform/gui/embedded_blobs.h"
#include "gui_fixture.h"
#include "support/temp_dir.h"

using PixmapTest = GuiTest;

TEST_F(PixmapTest, MeterPictureIsEmbeddedAs8BitRgbAndShowsTheScale) {
  RegisterEmbeddedBlobs();
  // The registry name has no incbin:: prefix; that prefix is only used by LoadPixmap.
  const Blob blob = BlobRegistry::Find("vu8.png");
  ASSERT_NE(blob.data, nullptr);
  // The blob must be longer than the 8-byte signature plus the whole IHDR chunk (8 bytes of length
  // and type, 13 of data, 4 of CRC), which is 33 bytes.
  ASSERT_GT(blob.size, 33u);
  EXPECT_EQ(std::memcmp(blob.data, "\x89PNG\r\n\x1a\n", 8), 0);
  // The 4-byte chunk length follows the signature, so the first chunk's type starts at byte 12.
  EXPECT_EQ(std::memcmp(blob.data + 12, "IHDR", 4), 0);
  EXPECT_EQ(blob.data[24], 8);  // bit depth
  EXPECT_EQ(blob.data[25], 2);  // colour type: RGB, no alpha

  auto p = LoadPixmap("incbin::vu8.png");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Width(), 492);
  EXPECT_EQ(p->Height(), 107);
  // The exact 8-bit colours the picture must contain.
  const Rgb background{232, 232, 232}, grey{184, 184, 184}, cyan{93, 236, 249}, dark{96, 96, 96}, black{0, 0, 0};
  const struct {
    int x, y;
    Rgb c;
  } points[] = {
      {0, 0, background}, {491, 106, background}, {5, 50, background}, {486, 50, background},
      {6, 28, grey},      {485, 81, grey},        {240, 27, background}, {240, 82, background},
      {17, 17, grey},     {17, 26, grey},         {7, 83, grey},          {7, 95, grey},    // long ticks
      {7, 17, background}, {17, 95, background},                                         // short ticks
      {477, 26, grey},    {487, 26, background},                                         // last tick
      {9, 14, cyan},      {15, 26, cyan},         {9, 95, cyan},         {15, 83, cyan},
  };
  for (const auto& pt : points) EXPECT_EQ(p->PixelAt(pt.x, pt.y), pt.c) << pt.x << "," << pt.y;
  // Letters in the boxes and numbers above (dark grey) and below (black).
  auto count = [&](int x0, int y0, int x1, int y1, Rgb c) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += p->PixelAt(x, y) == c;
    return n;
  };
  EXPECT_GT(count(9, 14, 15, 26, black), 5);
  EXPECT_GT(count(9, 83, 15, 95, black), 5);
  EXPECT_GT(count(0, 0, 491, 13, dark), 24 * 5);
  EXPECT_EQ(count(0, 0, 491, 13, black), 0);
  EXPECT_GT(count(0, 96, 491, 106, black), 24 * 5);
  EXPECT_EQ(count(0, 96, 491, 106, dark), 0);
  // Columns 16 to 485 and rows 28 to 81 make 470 x 54 = 25380 pixels, every one of them grey.
  EXPECT_EQ(count(16, 28, 485, 81, grey), 470 * 54);  // the band is solid
}

TEST_F(PixmapTest, MissingOrBrokenDataLoadsNothing) {
  // Starts with a valid signature but holds no usable chunks.
  static const unsigned char junk[] = "\x89PNG\r\n\x1a\nnot really";
  BlobRegistry::Register("junk.png", junk, sizeof junk);
  // In turn: an empty name, a prefix with no name, an unregistered name, a broken blob and a path
  // that does not exist.
  for (const char* url : {"", "incbin::", "incbin::nothing.png", "incbin::junk.png", "/no/such/file.png"})
    EXPECT_EQ(LoadPixmap(url), nullptr) << url;

  TempDir dir;
  // A 3 x 2 image written to a temporary file checks that plain file paths load as well.
  QImage img(3, 2, QImage::Format_RGB32);
  img.fill(qRgb(1, 2, 3));
  const std::string path = dir.File("p.png");
  ASSERT_TRUE(img.save(QString::fromStdString(path)));
  auto p = LoadPixmap(path);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Width(), 3);
  EXPECT_EQ(p->PixelAt(2, 1), (Rgb{1, 2, 3}));
  // A pixel outside the picture reads as a default Rgb.
  EXPECT_EQ(p->PixelAt(3, 1), (Rgb{}));
}
