// The base of every gadget (window, box, button, slider, ...). A gadget belongs to its parent
// gadget, which destroys it; only a window is owned by the program. Positions and sizes are
// pixels in the parent's client area and are outer sizes; texts are UTF-8. GUI thread only.
//
// Controls report GadgetAction events with themselves as the source (see t_event.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/t_object.h"

class QWidget;
class GuiFont;

enum class GadgetKind {
  Window,
  GroupBox,
  PushButton,
  DefaultButton,
  ToggleButton,
  CheckBox,
  Slider,
  LevelBar,
  ScrollPanel,
  Canvas,
};

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

class Gadget : public TObject {
 public:
  ~Gadget() override;
  Gadget(const Gadget&) = delete;
  Gadget& operator=(const Gadget&) = delete;

  GadgetKind Kind() const { return kind_; }
  Gadget* Parent() const { return parent_; }
  // Windows, group boxes and scroll panels take children.
  bool IsContainer() const;

  // Outer geometry in the parent's client area; for a window, its frame on the desktop.
  virtual int X() const;
  virtual int Y() const;
  virtual int Width() const;
  virtual int Height() const;
  // Size of the area children are placed in.
  virtual int ClientWidth() const;
  virtual int ClientHeight() const;

  // Title of a window or group box, caption of a button; other kinds have no text.
  virtual void SetText(const std::string& text);
  virtual std::string Text() const;

  void SetEnabled(bool enabled);
  bool Enabled() const;
  // Pressed/checked state of toggle buttons and check boxes; false for other kinds. Setting
  // it from the program reports nothing.
  virtual void SetSelected(bool selected);
  virtual bool Selected() const;

  void SetBackgroundColor(int r, int g, int b);
  // The colour last set; {-1, -1, -1} while none was set.
  Rgb BackgroundColor() const { return background_; }

  void SetFont(const GuiFont& font);
  // The tip shown while the mouse rests on the gadget; empty for none.
  void SetToolTip(const std::string& text);
  std::string ToolTip() const;
  // Repaints the gadget before returning.
  void Redraw();
  // Gives the gadget the keyboard focus within its window.
  void Activate();
  bool HasFocus() const;

  // The Qt widget behind the gadget: for tests that drive real input, and for the platform.
  QWidget* NativeWidget() const { return widget_; }

 protected:
  Gadget(GadgetKind kind, Gadget* parent, QWidget* widget);

  // Where children's widgets live, and where the client area starts in that widget.
  virtual QWidget* ClientHost() const;
  virtual int ClientLeft() const { return 0; }
  virtual int ClientTop() const { return 0; }

  // Parents a new child's widget into `parent`'s client area at (x, y, w, h), shows it and
  // hands ownership of the child gadget to the parent. Answers the child.
  template <class T>
  static T* Attach(Gadget* parent, std::unique_ptr<T> child, int x, int y, int w, int h) {
    T* raw = child.get();
    PlaceChild(parent, raw, x, y, w, h);
    parent->children_.push_back(std::move(child));
    return raw;
  }
  // Clamps a requested size to what a widget can take.
  static int ClampSize(int v);

 private:
  static void PlaceChild(Gadget* parent, Gadget* child, int x, int y, int w, int h);

  GadgetKind kind_;
  Gadget* parent_;
  QWidget* widget_;  // owned by Qt's widget tree (a window's by the window gadget)
  Rgb background_{-1, -1, -1};
  std::vector<std::unique_ptr<Gadget>> children_;
};
