/*
 * Keeps lines of text as list items and leaves their drawing and shortening to a ListItemDelegate,
 * which also sets the row height. Lines come in through add_lines(), which gathers them first and
 * inserts them together; add_line() is the case of one. Dropped files are not inserted here: their
 * paths go out in a signal, and the listener decides what becomes of them.
 */
#include "ui/list_box.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalBlocker>
#include <QUrl>

#include <climits>
#include <exception>
#include <new>

#include "core/messages.h"
#include "ui/list_item_delegate.h"
#include "ui/view_focus.h"

namespace ti {
namespace {

// The local files and folders a drag carries, in its order.
QStringList local_paths(const QMimeData* data) {
  QStringList paths;
  // No data, or no usable local file, gives an empty list, which the callers take as a refusal.
  if (data == nullptr) return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty())
      paths << QDir::toNativeSeparators(url.toLocalFile());
  return paths;
}

// Only what names local files is taken, and copied: the files stay where
// they are.
void take_as_copy(QDragMoveEvent* event) {
  if (local_paths(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  // Paired with accept(), because acceptProposedAction() would put back the action the source
  // proposed, which may be a move.
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

}  // namespace

// item_height_ is declared before delegate_, so its default of 13 is already set when the delegate
// is built from it. The list, as parent, owns the delegate; setItemDelegate() does not take it
// over.
ListBox::ListBox(QWidget* parent)
    : QListWidget(parent),
      delegate_(new ListItemDelegate(item_height_, 0, ListItemDelegate::LongText::Path, this)) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextElideMode(Qt::ElideNone);
  setUniformItemSizes(true);
  setItemDelegate(delegate_);
  current_item_with_focus_only(*this);
  // Drops reach the widget under the pointer that takes them: the viewport.
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);  // which accepts drops
  setDropIndicatorShown(false);
}

void ListBox::set_item_height(int height) {
  item_height_ = height;
  // The delegate has to know the new height before the delayed layout asks it for sizes.
  delegate_->set_item_height(height);
  scheduleDelayedItemsLayout();
}

int ListBox::item_index() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

std::string ListBox::line(int index) const {
  const QListWidgetItem* entry = item(index);
  if (entry == nullptr) throw list_index_out_of_bounds(index);
  return entry->text().toStdString();
}

void ListBox::add_line(const std::string& text) {
  add_lines([&text](const LineSink& add) { add(text); });
}

void ListBox::add_lines(const std::function<void(const LineSink& add)>& fill) {
  QStringList lines;
  // Rows are numbered with int, so with 10 lines present at most INT_MAX - 10 more are taken.
  const qsizetype room = INT_MAX - count();
  std::exception_ptr failure;
  try {
    fill([&lines, room](const std::string& text) {
      if (lines.size() == room) throw unable_to_insert_line();
      try {
        lines.push_back(QString::fromStdString(text));
      } catch (const std::bad_alloc&) {
        throw unable_to_insert_line();
      }
    });
  } catch (...) {
    // Held back until the gathered lines are in: if `fill` hands over two lines and then throws,
    // the list grows by two and the caller still gets the error.
    failure = std::current_exception();
  }
  append(lines);
  if (failure) std::rethrow_exception(failure);
}

void ListBox::append(const QStringList& lines) {
  if (lines.isEmpty()) return;
  // The new rows start at the old count: with 3 lines present, 2 more become rows 3 and 4. The
  // insertion comes before the model is silenced below, or the views would not learn of the rows.
  const int first = count();
  insertItems(first, lines);
  // Each entry's full path is its tooltip; nothing shows a tooltip until it
  // is asked for, so no view need hear of it.
  const QSignalBlocker quiet(model());
  for (int row = first; row < count(); ++row) {
    QListWidgetItem* entry = item(row);
    entry->setData(Qt::ToolTipRole, entry->text());
  }
}

QString ListBox::shown_text(int index) const {
  const QListWidgetItem* entry = item(index);
  if (entry == nullptr) return {};
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  // The delegate works out the room for the text from this rectangle, so it must be the row's
  // present one.
  option.rect = visualItemRect(entry);
  return delegate_->shown_text(option, indexFromItem(entry));
}

void ListBox::show_line(int index) {
  QListWidgetItem* entry = item(index);
  if (entry == nullptr) return;
  setCurrentItem(entry);
  scrollToItem(entry, QAbstractItemView::EnsureVisible);
}

void ListBox::delete_line(int index) {
  if (item(index) == nullptr) throw list_index_out_of_bounds(index);
  // takeItem() hands the item over to the caller, who has to delete it. When the current row goes,
  // Qt moves to a neighbour, hence the reset to -1.
  delete takeItem(index);
  setCurrentRow(-1);
}

void ListBox::dragEnterEvent(QDragEnterEvent* event) { take_as_copy(event); }

void ListBox::dragMoveEvent(QDragMoveEvent* event) { take_as_copy(event); }

void ListBox::dropEvent(QDropEvent* event) {
  const QStringList paths = local_paths(event->mimeData());
  if (paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  emit dropped(paths);
}

void ListBox::paintEvent(QPaintEvent* event) {
  // The list paints first, so that the focus ring lies on top.
  QListWidget::paintEvent(event);
  paint_view_focus(*this);
}

}  // namespace ti
