#include "ui/list_item_delegate.h"

namespace ti {

ListItemDelegate::ListItemDelegate(int item_height, int indent_step, QObject* parent)
    : QStyledItemDelegate(parent), item_height_(item_height), indent_step_(indent_step) {}

int ListItemDelegate::indent(const QModelIndex& index) const {
  return index.data(kLevelRole).toInt() * indent_step_;
}

void ListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  QStyleOptionViewItem shifted = option;
  shifted.rect.setLeft(option.rect.left() + indent(index));
  shifted.textElideMode = Qt::ElideNone;
  QStyledItemDelegate::paint(painter, shifted, index);
}

QSize ListItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QSize natural = QStyledItemDelegate::sizeHint(option, index);
  return QSize(natural.width() + indent(index), item_height_);
}

}  // namespace ti
