#include "ui/progress_bar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace ti {
namespace {

constexpr int kFrame = 2;      // sunken border around the blocks
constexpr int kBlockGap = 2;   // between two blocks

QRect inside_of(const QRect& bar) { return bar.adjusted(kFrame, kFrame, -kFrame, -kFrame); }

int block_width(const QRect& inside) { return std::max(1, inside.height() * 2 / 3); }

int filled(int position, int minimum, int maximum, int width) {
  if (maximum <= minimum || width <= 0) return 0;
  const long long done = static_cast<long long>(position) - minimum;
  const long long range = static_cast<long long>(maximum) - minimum;
  return static_cast<int>(done * width / range);
}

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
  return filled(position_, minimum_, maximum_, width);
}

int ProgressBar::blocks_shown() const { return blocks(position_, minimum_, maximum_); }

int ProgressBar::blocks(int position, int minimum, int maximum) const {
  const QRect inside = inside_of(rect());
  const int pitch = block_width(inside) + kBlockGap;
  const int width = filled(position, minimum, maximum, inside.width());
  // A block is drawn whole once any of it is filled.
  return width <= 0 ? 0 : (width + pitch - 1) / pitch;
}

void ProgressBar::show_change(int old_position, int old_minimum, int old_maximum) {
  if (old_position == position_ && old_minimum == minimum_ && old_maximum == maximum_) return;
  if (blocks(old_position, old_minimum, old_maximum) != blocks_shown()) repaint();
  emit changed();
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

  const QRect inside = inside_of(rect());
  const int block = block_width(inside);
  const int blocks = blocks_shown();
  painter.setClipRect(inside);
  for (int i = 0, x = 0; i < blocks; ++i, x += block + kBlockGap)
    painter.fillRect(inside.left() + x, inside.top(), block, inside.height(), palette().highlight());
}

}  // namespace ti
