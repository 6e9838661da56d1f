/*
 * Measures the caption as plain text in the label's own font and resizes to it, so markup in a
 * caption is both shown and measured literally.
 */
#include "ui/auto_size_label.h"

#include <QEvent>

namespace ti {

AutoSizeLabel::AutoSizeLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void AutoSizeLabel::set_caption(const QString& caption) {
  setText(caption);
  fit();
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
