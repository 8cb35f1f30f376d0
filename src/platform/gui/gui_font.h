// A GUI font, loaded by family name and size in points. The desktop's font matching picks
// the face (with fonts-liberation installed, "Arial" resolves to a metric-compatible one).
#pragma once

#include <memory>
#include <string>

class QFont;

class GuiFont {
 public:
  enum Style { Plain = 0, Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };

  // Answers null for an empty name or a size that is not positive.
  static std::shared_ptr<GuiFont> Load(const std::string& family, double points, int style = Plain);
  ~GuiFont();

  std::string Family() const;          // as requested
  std::string ResolvedFamily() const;  // the face actually used
  double Points() const;
  int Style() const { return style_; }

  const QFont& NativeFont() const;

 private:
  GuiFont(const std::string& family, double points, int style);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int style_;
};
