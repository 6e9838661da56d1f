/*
 * Clamps a window's frame into an area, each axis on its own; only the screen lookup consults the
 * application.
 */
#include "ui/window_place.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace ti {
namespace {

int placed(int designed, int length, int area_start, int area_length) {
  // The outer max wins when length exceeds area_length: designed 50, length 900, area 0 to 800
  // gives -100, then 0.
  return std::max(area_start, std::min(designed, area_start + area_length - length));
}

}  // namespace

QPoint place_within(const QRect& frame, const QRect& area) {
  // An empty area offers nothing to clamp to, so the designed corner stands.
  if (area.isEmpty() || area.contains(frame)) return frame.topLeft();
  return {placed(frame.left(), frame.width(), area.left(), area.width()),
          placed(frame.top(), frame.height(), area.top(), area.height())};
}

QRect client_within(const QRect& frame, const QMargins& margins, const QRect& area) {
  return QRect(place_within(frame, area), frame.size()).marginsRemoved(margins);
}

QScreen* screen_for(const QRect& frame) {
  if (QScreen* screen = QGuiApplication::screenAt(frame.topLeft())) return screen;
  return QGuiApplication::primaryScreen();
}

}  // namespace ti
