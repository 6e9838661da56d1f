#pragma once
// Where a window opens: at its designed place when the whole window fits
// inside the screen's available area there, otherwise moved, never resized,
// as little as it takes to fit.
#include <QMargins>
#include <QPoint>
#include <QRect>

class QScreen;

namespace ti {

// The top-left corner for `frame` (the window's outer rectangle at its
// designed place) inside `area`. A window wider or taller than the area
// keeps to its left or top edge, so that its title bar stays in reach.
QPoint place_within(const QRect& frame, const QRect& area);

// The client area of that window once the window manager's frame is known
// to take `margins` around it: the frame placed as place_within() places it,
// at its designed outer size, the client area inside it.
QRect client_within(const QRect& frame, const QMargins& margins, const QRect& area);

// The screen a window designed at `frame` opens on: the one holding its
// top-left corner, else the primary screen; null when there is none.
QScreen* screen_for(const QRect& frame);

}  // namespace ti
