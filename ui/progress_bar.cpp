#include "ui/progress_bar.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace ti {
namespace {

constexpr int kFrame = 2;     // sunken border around the blocks
constexpr int kBlockGap = 2;  // between two blocks

QRect inside_of(const QRect& bar) { return bar.adjusted(kFrame, kFrame, -kFrame, -kFrame); }

int block_width(const QRect& inside) { return std::max(1, inside.height() * 2 / 3); }

// The bar as assistive technology sees it; its name is its buddy label's
// caption, as Qt names a widget that has no name of its own.
class AccessibleBar : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit AccessibleBar(ProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return QStringLiteral("%1 %").arg(bar().filled_width(100));
    return QAccessibleWidget::text(kind);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    return state;
  }

  QVariant currentValue() const override { return bar().position(); }
  // Only the jobs move the bar.
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return bar().maximum(); }
  QVariant minimumValue() const override { return bar().minimum(); }
  QVariant minimumStepSize() const override { return bar().step(); }

 private:
  const ProgressBar& bar() const { return *static_cast<const ProgressBar*>(widget()); }
};

QAccessibleInterface* accessible_bar(const QString& class_name, QObject* object) {
  auto* bar = qobject_cast<ProgressBar*>(object);
  if (bar == nullptr || class_name != QLatin1String(ProgressBar::staticMetaObject.className()))
    return nullptr;
  return new AccessibleBar(bar);
}

}  // namespace

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent) {
  QAccessible::installFactory(accessible_bar);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ProgressBar::set_minimum(int minimum) {
  const ProgressModel before = model_;
  model_.set_minimum(minimum);
  show_change(before);
}

void ProgressBar::set_maximum(int maximum) {
  const ProgressModel before = model_;
  model_.set_maximum(maximum);
  show_change(before);
}

void ProgressBar::set_step(int step) { model_.set_step(step); }

void ProgressBar::step_it() {
  const ProgressModel before = model_;
  model_.step_it();
  show_change(before);
}

int ProgressBar::filled_width(int width) const { return static_cast<int>(model_.filled(width)); }

int ProgressBar::blocks_shown() const { return blocks(model_); }

int ProgressBar::blocks(const ProgressModel& model) const {
  const QRect inside = inside_of(rect());
  const int pitch = block_width(inside) + kBlockGap;
  const auto width = static_cast<int>(model.filled(inside.width()));
  // A block is drawn whole once any of it is filled.
  return width <= 0 ? 0 : (width + pitch - 1) / pitch;
}

void ProgressBar::show_change(const ProgressModel& before) {
  // The step alone changes nothing that shows.
  if (before.position() == model_.position() && before.minimum() == model_.minimum() &&
      before.maximum() == model_.maximum())
    return;
  if (blocks(before) != blocks_shown()) repaint();
  QAccessibleValueChangeEvent moved(this, model_.position());
  QAccessible::updateAccessibility(&moved);
  emit changed();
}

QSize ProgressBar::sizeHint() const { return QSize(150, 16); }

void ProgressBar::paintEvent(QPaintEvent*) {
  // A window in the background, or behind a message box, keeps its bar
  // readable: Windows gives the highlight of an inactive window the
  // window's own colour.
  QPalette colours = palette();
  colours.setCurrentColorGroup(QPalette::Active);
  QPainter painter(this);
  painter.fillRect(rect(), colours.button());
  QStyleOptionFrame frame;
  frame.initFrom(this);
  frame.palette = colours;
  frame.state |= QStyle::State_Active;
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
    painter.fillRect(inside.left() + x, inside.top(), block, inside.height(), colours.highlight());
}

}  // namespace ti
