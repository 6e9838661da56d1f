#pragma once
// Draws the items of our list boxes at a fixed height, indented by the level
// an item carries, and cut off at the right edge rather than shortened.
#include <QStyledItemDelegate>

namespace ti {

class ListItemDelegate : public QStyledItemDelegate {
 public:
  // The item data role holding an item's indentation level (0 when absent).
  static constexpr int kLevelRole = Qt::UserRole + 1;

  ListItemDelegate(int item_height, int indent_step, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  void set_item_height(int height) { item_height_ = height; }

 private:
  int indent(const QModelIndex& index) const;

  int item_height_;
  int indent_step_;
};

}  // namespace ti
