/*
 * Draws list items at a fixed height, indented by level, with a focus ring of its own and a
 * selection colour adjusted to the text and the ring. For paths it shortens the text to the room
 * the style leaves. Painting and shown_text() both indent the option first and then pass through
 * initStyleOption(), so the text reported is the text drawn. A view with focus but no current item
 * gets its ring from paint_view_focus() instead.
 */
#include "ui/list_item_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <algorithm>

#include "ui/contrast.h"

namespace ti {
namespace {

// The colours of a control drawn in `state`.
QPalette::ColorGroup group_of(QStyle::State state) {
  // Tested first, so a disabled control in an active window still gets the disabled colours.
  if (!(state & QStyle::State_Enabled)) return QPalette::Disabled;
  return (state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
}

// The focus ring: the text's colour, which reads on the view's base and,
// once readable() has made it so, stands out from the selection.
QColor ring_colour(const QPalette& palette, QPalette::ColorGroup group) {
  return palette.color(group, QPalette::Text);
}

// A ring `width` pixels wide just inside `rect`.
void paint_ring(QPainter& painter, const QRect& rect, const QColor& colour, int width) {
  // Each pass draws one pixel further in. With `width` 3, a 10 by 4 rectangle gets rings of 10 by
  // 4 and 8 by 2; the third would be 6 by 0, so the loop stops.
  for (int i = 0; i < width; ++i) {
    const QRect edge = rect.adjusted(i, i, -i, -i);
    if (edge.width() < 1 || edge.height() < 1) return;
    painter.fillRect(edge.left(), edge.top(), edge.width(), 1, colour);
    painter.fillRect(edge.left(), edge.bottom(), edge.width(), 1, colour);
    painter.fillRect(edge.left(), edge.top(), 1, edge.height(), colour);
    painter.fillRect(edge.right(), edge.top(), 1, edge.height(), colour);
  }
}

// The width the style leaves the text of an item drawn in `option`, as far
// as the view shows it.
qreal text_room(const QStyleOptionViewItem& option) {
  const QWidget* widget = option.widget;
  const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
  if (const auto* view = qobject_cast<const QAbstractItemView*>(widget))
    text.setRight(std::min(text.right(), view->viewport()->width() - 1));
  // Styles derived from Qt's common style keep this margin on both sides when they draw item text.
  // With a metric of 2 the margin is 3, and a 200 pixel rectangle leaves 194 for the text.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  return text.width() - 2 * margin;
}

}  // namespace

void paint_view_focus(QAbstractItemView& view) {
  // With a current item the ring is drawn around that item by paint(), so the view needs none.
  if (!view.hasFocus() || view.currentIndex().isValid()) return;
  // Painting on the viewport works only during its paint event, so call this from the view's
  // paintEvent().
  QPainter painter(view.viewport());
  const QPalette::ColorGroup group = view.isActiveWindow() ? QPalette::Active : QPalette::Inactive;
  paint_ring(painter, view.viewport()->rect(), ring_colour(view.palette(), group), 2);
}

QString shown_path(const QString& path, const QFontMetricsF& metrics, qreal room, QChar separator) {
  if (metrics.horizontalAdvance(path) <= room) return path;
  // For "/data/music/song.mp3" the cut is 11: the tail "/song.mp3" is kept whole and "/data/music"
  // is shortened into what room is left. Without a separator the cut is -1 and `name` is the whole
  // text.
  const qsizetype cut = path.lastIndexOf(separator);
  const QString name = path.mid(cut + 1);
  if (cut > 0) {
    const QString tail = path.mid(cut);
    const QString folder =
        metrics.elidedText(path.left(cut), Qt::ElideMiddle, room - metrics.horizontalAdvance(tail));
    // elidedText() gives an empty string when not even the ellipsis fits; the folder is then
    // dropped and the name alone is shortened.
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
  // An item without a level gives 0 and is not indented. Level 2 with a step of 10 gives 20
  // pixels.
  return index.data(kLevelRole).toInt() * indent_step_;
}

QStyleOptionViewItem ListItemDelegate::indented(const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const {
  QStyleOptionViewItem shifted = option;
  // Only the left edge moves, so an indented item has that much less room for its text.
  shifted.rect.setLeft(option.rect.left() + indent(index));
  return shifted;
}

void ListItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  // The base class has to run first: it fills in the text and font that the shortening measures.
  // `option` must already carry the indented rectangle, and eliding is turned off afterwards so
  // that the style does not shorten the text a second time.
  QStyledItemDelegate::initStyleOption(option, index);
  if (long_text_ == LongText::Path)
    option->text = shown_path(option->text, QFontMetricsF(option->font), text_room(*option));
  option->textElideMode = Qt::ElideNone;
  option->palette = readable(option->palette);
}

const QPalette& ListItemDelegate::readable(const QPalette& palette) const {
  // One result is kept, under the key of the palette it was made from, so the colours are worked
  // out again only when a different palette comes in. The reference returned is to that one copy,
  // which the next different palette overwrites.
  if (palette.cacheKey() == palette_key_) return readable_;
  QPalette shown = palette;
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    shown.setColor(
        group, QPalette::Highlight,
        readable_selection(palette.color(group, QPalette::Highlight),
                           palette.color(group, QPalette::HighlightedText), ring_colour(palette, group)));
  }
  palette_key_ = palette.cacheKey();
  readable_ = shown;
  return readable_;
}

void ListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  QStyleOptionViewItem shown = indented(option, index);
  // Our own ring instead of the style's, which may not stand out.
  const bool focused = (shown.state & QStyle::State_HasFocus) != 0;
  shown.state &= ~QStyle::State_HasFocus;
  QStyledItemDelegate::paint(painter, shown, index);
  // Drawn after the item so that the selection does not cover it, and around the indented
  // rectangle, not the full row.
  if (focused) paint_ring(*painter, shown.rect, ring_colour(option.palette, group_of(option.state)), 1);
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
  // paint() shifts the item right by the indent, so the width has to grow with it: 80 pixels
  // indented by 20 need 100, or the end of the text would be cut off.
  return QSize(natural.width() + indent(index), item_height_);
}

}  // namespace ti
