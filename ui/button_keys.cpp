/*
 * Puts an event filter on the button that turns an Enter press into click(). The filter is a child
 * of the button, so Qt deletes it along with the button.
 */
#include "ui/button_keys.h"

#include <QKeyEvent>
#include <QPushButton>

namespace ti {
namespace {

class EnterClicks : public QObject {
 public:
  explicit EnterClicks(QPushButton& button) : QObject(&button), button_(button) {
    button.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &button_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // Keypad Enter carries KeypadModifier, so that bit is masked out before modified presses are
    // refused.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    if (!key->isAutoRepeat()) button_.click();
    return true;
  }

 private:
  QPushButton& button_;
};

}  // namespace

void click_on_enter(QPushButton& button) { new EnterClicks(button); }

}  // namespace ti
