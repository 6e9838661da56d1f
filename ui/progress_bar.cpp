#include "ui/progress_bar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace ti {
namespace {

constexpr int kFrame = 2;      // sunken border around the blocks
constexpr int kBlockGap = 2;   // between two blocks

}  // namespace

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ProgressBar::set_minimum(int minimum) {
  const int old_position = position_, old_minimum = minimum_, old_maximum = maximum_;
  minimum_ = minimum;
  maximum_ = std::max(maximum_, minimum_);
  position_ = std::clamp(position_, minimum_, maximum_);
  show_change(old_position, old_minimum, old_maximum);
}

void ProgressBar::set_maximum(int maximum) {
  const int old_position = position_, old_minimum = minimum_, old_maximum = maximum_;
  maximum_ = std::max(maximum, minimum_);
  position_ = std::clamp(position_, minimum_, maximum_);
  show_change(old_position, old_minimum, old_maximum);
}

void ProgressBar::set_step(int step) { step_ = step; }

void ProgressBar::step_it() {
  const int old_position = position_;
  const long long next = static_cast<long long>(position_) + step_;
  position_ = next > maximum_ || next < minimum_ ? minimum_ : static_cast<int>(next);
  show_change(old_position, minimum_, maximum_);
}

int ProgressBar::filled_width(int width) const {
  if (maximum_ <= minimum_ || width <= 0) return 0;
  const long long done = static_cast<long long>(position_) - minimum_;
  const long long range = static_cast<long long>(maximum_) - minimum_;
  return static_cast<int>(done * width / range);
}

void ProgressBar::show_change(int old_position, int old_minimum, int old_maximum) {
  if (old_position != position_ || old_minimum != minimum_ || old_maximum != maximum_)
    repaint();
}

QSize ProgressBar::sizeHint() const { return QSize(150, 16); }

void ProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().button());
  QStyleOptionFrame frame;
  frame.initFrom(this);
  frame.rect = rect();
  frame.lineWidth = 1;
  frame.midLineWidth = 0;
  frame.state |= QStyle::State_Sunken;
  style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);

  const QRect inside = rect().adjusted(kFrame, kFrame, -kFrame, -kFrame);
  const int filled = filled_width(inside.width());
  const int block = std::max(1, inside.height() * 2 / 3);
  painter.setClipRect(inside);
  for (int x = 0; x < filled; x += block + kBlockGap)
    painter.fillRect(inside.left() + x, inside.top(), block, inside.height(), palette().highlight());
}

}  // namespace ti
