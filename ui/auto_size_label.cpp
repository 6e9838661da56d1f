/*
 * Resizes a label to its caption and tells assistive technology when the control it names has a
 * new name.
 */
#include "ui/auto_size_label.h"

#include <QAccessible>
#include <QEvent>

namespace ti {

// fit() measures the characters of text() as they stand, so markup must not be interpreted.
AutoSizeLabel::AutoSizeLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void AutoSizeLabel::set_caption(const QString& caption) {
  setText(caption);
  fit();
  // The control it names is named anew.
  if (buddy() != nullptr) {
    QAccessibleEvent renamed(buddy(), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
  }
}

void AutoSizeLabel::fit() {
  const QFontMetrics metrics(font());
  resize(metrics.horizontalAdvance(text()), metrics.height());
}

void AutoSizeLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) fit();
}

}  // namespace ti
