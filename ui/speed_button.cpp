/*
 * Makes a tool button show text only and refuse focus.
 */
#include "ui/speed_button.h"

namespace ti {

SpeedButton::SpeedButton(QWidget* parent) : QToolButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
}

}  // namespace ti
