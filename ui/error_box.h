#pragma once
// The application's message boxes and the one guard every event handler of
// the window runs in: an exception that escapes the handler ends it there,
// is shown in the standard error box, and the program goes on running with
// whatever the handler had done left done.
#include <QApplication>
#include <QString>

#include <exception>
#include <utility>

#include "core/messages.h"

class QWidget;

namespace ti {

// The executable's file name without its folder, cut at its first "." and
// lower-cased after its first letter: the caption of every message box.
QString application_title();
QString application_title_from(const QString& executable_path);

// The error box's text: the message, with a "." appended when its last
// character has a higher code than ".".
QString error_box_text(const QString& message);

// The width a message box needs for `title` to show whole in its title bar:
// the caption in the title bar's bold font, and room for the window icon
// and the window manager's buttons.
int title_bar_width(const QString& title);

// Modal, error icon, one "OK" without an icon of its own, the application
// title as caption, at least as wide as the title bar needs.
void show_error_box(QWidget* parent, const QString& message);
// The closing message of the batch operations: the same, with no icon in
// the box, centred on the screen.
void show_closing_message(QWidget* parent, const QString& text);

// What the box shows for the exception being handled: its whole message,
// or "Out of memory", or "Unknown error" for one of no known type.
QString current_message();

// The application object. An exception that escapes the handling of an event
// outside run_guarded (a paint, a key press) goes to the error box once that
// event is done with, and the program goes on running.
class GuardedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override;
};

// Runs `handler`; an exception escaping it goes to the error box, shown over
// `parent`'s window.
template <class Handler>
void run_guarded(QWidget* parent, Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
  } catch (...) {
    show_error_box(parent, current_message());
  }
}

}  // namespace ti
