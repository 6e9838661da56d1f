#pragma once
// Draws the items of our list boxes at a fixed height, indented by the level
// an item carries. A text too long for its row is either cut off at the
// right edge (the folder trees) or, for paths (the file list), shortened in
// the middle so that the file name shows. The focused item is ringed in the
// text's colour, whatever the style, and the selection is darkened or
// lightened where needed so that its text reads on it and the ring stands
// out from it.
#include <QPalette>
#include <QStyledItemDelegate>

#include "core/files/paths.h"

class QAbstractItemView;
class QFontMetricsF;

namespace ti {

// A view that has the focus but no current item, an empty one among them,
// shows the focus around its whole viewport; called after the view has
// painted.
void paint_view_focus(QAbstractItemView& view);

// `path` as it fits in `room` pixels: whole when it fits; otherwise its
// folder shortened in the middle, its separator and file name whole; or,
// when the file name alone is too long, the file name shortened in the
// middle.
QString shown_path(const QString& path, const QFontMetricsF& metrics, qreal room,
                   QChar separator = QLatin1Char(kPathSeparator));

class ListItemDelegate : public QStyledItemDelegate {
 public:
  // The item data role holding an item's indentation level (0 when absent).
  static constexpr int kLevelRole = Qt::UserRole + 1;

  enum class LongText { CutOff, Path };

  ListItemDelegate(int item_height, int indent_step, LongText long_text, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  void set_item_height(int height) { item_height_ = height; }

  // The text an item shows when drawn in `option`.
  QString shown_text(const QStyleOptionViewItem& option, const QModelIndex& index) const;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  int indent(const QModelIndex& index) const;
  QStyleOptionViewItem indented(const QStyleOptionViewItem& option, const QModelIndex& index) const;

  // `palette` with selections that read, for each state of a window.
  const QPalette& readable(const QPalette& palette) const;

  int item_height_;
  int indent_step_;
  LongText long_text_;
  mutable qint64 palette_key_ = 0;
  mutable QPalette readable_;
};

}  // namespace ti
