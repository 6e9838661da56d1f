/*
 * Drops user input meant for one window by filtering the events of the whole application. The
 * constructor installs the filter and the destructor removes it, so the block lasts as long as the
 * object. eventFilter() first sorts by event type, then by whether the receiver belongs to the
 * window; returning true ends the event there.
 */
#include "ui/input_block.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace ti {

// A filter on the application sees an event before its receiver does, so controls added to the
// window later are covered too.
InputBlock::InputBlock(QWidget& window) : window_(window) { qApp->installEventFilter(this); }

InputBlock::~InputBlock() { qApp->removeEventFilter(this); }

bool InputBlock::is_input(int type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop: return true;
    default: return false;
  }
}

// The window system's events reach the window's QWindow first, before any
// control sees them or the focus moves; events sent to a control directly
// are caught at the control.
bool InputBlock::eventFilter(QObject* watched, QEvent* event) {
  if (!is_input(event->type())) return false;
  if (watched->isWindowType()) return watched == window_.windowHandle();
  // window() gives the top-level widget, so a dialog opened over the window is its own window and
  // keeps its input.
  if (watched->isWidgetType()) return static_cast<QWidget*>(watched)->window() == &window_;
  return false;
}

}  // namespace ti
