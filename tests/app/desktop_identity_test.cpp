// What the desktop learns from the running window: the desktop entry it belongs to (the name
// the installed entry has, so task bars group it there) and its icon at every size.
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QWidget>

#include "platform/gui/gui_window.h"
#include "player_fixture.h"

class DesktopIdentity : public PlayerTest {};

TEST_F(DesktopIdentity, WindowNamesItsEntryAndShowsTheIconAtEverySize) {
  Start();
  EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), MV_APP_ID);

  const QIcon icon = state_.MainWindow->NativeWidget()->windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
    const QImage picture = icon.pixmap(QSize(size, size)).toImage();
    ASSERT_EQ(picture.size(), QSize(size, size));
    // A rounded square: the corner is clear; the play triangle's middle is light.
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    const QRgb middle = picture.pixel(size * 124 / 256, size * 98 / 256);
    EXPECT_EQ(qAlpha(middle), 255);
    EXPECT_GT(qGray(middle), 200);
  }
}
