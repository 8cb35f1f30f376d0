#include "platform/gui/gui_shortcut.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include "platform/event_queue.h"

GuiShortcut::GuiShortcut(const std::string& keys, QWidget* window)
    : keys_(keys),
      shortcut_(new QShortcut(QKeySequence(QString::fromStdString(keys), QKeySequence::PortableText), window)) {
  // A window shortcut: only while this window is active, and ahead of the focused control's
  // own use of the key (Space would otherwise press the focused button).
  shortcut_->setContext(Qt::WindowShortcut);
  QObject::connect(shortcut_, &QShortcut::activated, [this] { EmitEvent(GadgetAction, this); });
}

GuiShortcut::~GuiShortcut() { delete shortcut_; }
