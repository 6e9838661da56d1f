#pragma once
// Draws the items of our list boxes at a fixed height, indented by the level
// an item carries. A text too long for its row is either cut off at the
// right edge (the folder trees) or, for paths (the file list), shortened in
// the middle so that the file name shows.
#include <QStyledItemDelegate>

#include "core/files/paths.h"

class QFontMetricsF;

namespace ti {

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

  int item_height_;
  int indent_step_;
  LongText long_text_;
};

}  // namespace ti
