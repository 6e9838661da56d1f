#pragma once
// A button for the mouse alone: it never takes the keyboard focus, so Tab
// passes it by and a click leaves the focus where it was.
#include <QToolButton>

namespace ti {

class SpeedButton : public QToolButton {
  Q_OBJECT

 public:
  explicit SpeedButton(QWidget* parent = nullptr);
};

}  // namespace ti
