/*
 * Wraps a QFont set from a family, a point size and style bits, one bit each for bold, italic,
 * underline and strike-out; Load checks the arguments and brings up the GUI before constructing
 * it.
 */
#include "platform/gui/gui_font.h"

#include <QFont>
#include <QFontInfo>
#include <cmath>

#include "platform/gui/gui_system.h"

struct GuiFont::Impl {
  QFont font;
};

GuiFont::GuiFont(const std::string& family, double points, int style) : impl_(std::make_unique<Impl>()), style_(style) {
  QFont& f = impl_->font;
  f.setFamily(QString::fromStdString(family));
  f.setPointSizeF(points);
  f.setBold(style & Bold);
  f.setItalic(style & Italic);
  f.setUnderline(style & Underline);
  f.setStrikeOut(style & StrikeOut);
}

GuiFont::~GuiFont() = default;

std::shared_ptr<GuiFont> GuiFont::Load(const std::string& family, double points, int style) {
  // !(points > 0.0) also rejects NaN; sizes above 1000 points are refused as well.
  if (family.empty() || !(points > 0.0) || !std::isfinite(points) || points > 1000.0) return nullptr;
  EnsureGui();
  return std::shared_ptr<GuiFont>(new GuiFont(family, points, style));
}

std::string GuiFont::Family() const { return impl_->font.family().toStdString(); }
std::string GuiFont::ResolvedFamily() const { return QFontInfo(impl_->font).family().toStdString(); }
double GuiFont::Points() const { return impl_->font.pointSizeF(); }
const QFont& GuiFont::NativeFont() const { return impl_->font; }
