#pragma once
// Enter and keypad Enter on a focused push button click it, as Space does.
// Held down, the key clicks once.
class QPushButton;

namespace ti {

void click_on_enter(QPushButton& button);

}  // namespace ti
