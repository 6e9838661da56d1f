/*
 * Draws list items at a fixed height, indented by level, and shortens paths to the room the style
 * leaves them. paint() and shown_text() both shift the rectangle with indented() and then pass
 * through initStyleOption(), so the text reported is the text drawn. The shortening itself is in
 * shown_path(), which depends only on its arguments.
 */
#include "ui/list_item_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QStyle>

#include <algorithm>

namespace ti {
namespace {

// The width the style leaves the text of an item drawn in `option`, as far
// as the view shows it.
qreal text_room(const QStyleOptionViewItem& option) {
  const QWidget* widget = option.widget;
  const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
  // An item's rectangle can reach past the viewport, and only the visible part counts as room.
  if (const auto* view = qobject_cast<const QAbstractItemView*>(widget))
    text.setRight(std::min(text.right(), view->viewport()->width() - 1));
  // The style keeps this margin on both sides of the text: a rectangle 200 wide with a margin of 3
  // leaves 194.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  return text.width() - 2 * margin;
}

}  // namespace

// With '/' as separator, "/a/b/c.png" is cut at 4: the tail "/c.png" stays whole and the folder
// "/a/b" is shortened to the room left.
QString shown_path(const QString& path, const QFontMetricsF& metrics, qreal room, QChar separator) {
  if (metrics.horizontalAdvance(path) <= room) return path;
  const qsizetype cut = path.lastIndexOf(separator);
  const QString name = path.mid(cut + 1);
  // At -1 there is no separator and the name is the whole path; at 0, as in "/c.png", there is no
  // folder to shorten.
  if (cut > 0) {
    const QString tail = path.mid(cut);
    const QString folder =
        metrics.elidedText(path.left(cut), Qt::ElideMiddle, room - metrics.horizontalAdvance(tail));
    // Empty when the tail leaves the folder no room; the name is then shown alone.
    if (!folder.isEmpty()) return folder + tail;
  }
  return metrics.elidedText(name, Qt::ElideMiddle, room);
}

ListItemDelegate::ListItemDelegate(int item_height, int indent_step, LongText long_text, QObject* parent)
    : QStyledItemDelegate(parent),
      item_height_(item_height),
      indent_step_(indent_step),
      long_text_(long_text) {}

int ListItemDelegate::indent(const QModelIndex& index) const {
  return index.data(kLevelRole).toInt() * indent_step_;
}

QStyleOptionViewItem ListItemDelegate::indented(const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const {
  QStyleOptionViewItem shifted = option;
  shifted.rect.setLeft(option.rect.left() + indent(index));
  return shifted;
}

void ListItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  // Must come first: it fills in the text and font used below.
  QStyledItemDelegate::initStyleOption(option, index);
  if (long_text_ == LongText::Path)
    option->text = shown_path(option->text, QFontMetricsF(option->font), text_room(*option));
  // Keeps the style from shortening the text a second time.
  option->textElideMode = Qt::ElideNone;
}

void ListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, indented(option, index), index);
}

QString ListItemDelegate::shown_text(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem shown = indented(option, index);
  initStyleOption(&shown, index);
  return shown.text;
}

QSize ListItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // A path is drawn as wide as the view, whatever its length.
  if (long_text_ == LongText::Path) return QSize(0, item_height_);
  const QSize natural = QStyledItemDelegate::sizeHint(option, index);
  // A text 40 wide at level 2 with a step of 10 asks for 60.
  return QSize(natural.width() + indent(index), item_height_);
}

}  // namespace ti
