#pragma once
// While it lives, nothing the user does with the mouse, the keyboard, a
// wheel, a touch screen or a pen reaches `window` or its controls, nor does
// the pointer's coming and going: those events are dropped, not kept for
// later. Painting, the window manager's messages, moving and resizing go on.
#include <QObject>

class QWidget;

namespace ti {

class InputBlock : public QObject {
 public:
  explicit InputBlock(QWidget& window);
  ~InputBlock() override;
  InputBlock(const InputBlock&) = delete;
  InputBlock& operator=(const InputBlock&) = delete;

  // Whether events of this type are the user's input.
  static bool is_input(int type);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& window_;
};

}  // namespace ti
