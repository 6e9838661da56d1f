/*
 * Sets up a single-selection list whose rows are drawn by a ListItemDelegate in its path mode, and
 * turns file drops into a signal. The delegate holds its own copy of the row height and works out
 * the shortened text, while the items keep the full text that line() and the tooltip give. Drag
 * events share one test, local_paths(), so a drop is announced only when it names at least one
 * local file.
 */
#include "ui/list_box.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <climits>
#include <new>

#include "core/messages.h"
#include "ui/list_item_delegate.h"

namespace ti {
namespace {

// An entry of the list, its full path its tooltip.
class Entry : public QListWidgetItem {
 public:
  using QListWidgetItem::QListWidgetItem;

  QVariant data(int role) const override {
    // Derived from the text, so the tooltip needs no storing and cannot differ from it.
    return QListWidgetItem::data(role == Qt::ToolTipRole ? int(Qt::DisplayRole) : role);
  }
};

// The local files and folders a drag carries, in its order.
QStringList local_paths(const QMimeData* data) {
  QStringList paths;
  if (data == nullptr) return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty())
      paths << QDir::toNativeSeparators(url.toLocalFile());
  return paths;
}

// Only what names local files is taken, and copied: the files stay where
// they are.
void take_as_copy(QDragMoveEvent* event) {
  // One local file is enough: a drag with a web link and a file is accepted, and the drop then
  // hands on the file alone.
  if (local_paths(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

}  // namespace

// The delegate reads item_height_, which has its default by then because it is declared before
// delegate_.
ListBox::ListBox(QWidget* parent)
    : QListWidget(parent),
      delegate_(new ListItemDelegate(item_height_, 0, ListItemDelegate::LongText::Path, this)) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextElideMode(Qt::ElideNone);
  setUniformItemSizes(true);
  setItemDelegate(delegate_);
  // Drops reach the widget under the pointer that takes them: the viewport.
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);  // which accepts drops
  setDropIndicatorShown(false);
}

void ListBox::set_item_height(int height) {
  item_height_ = height;
  delegate_->set_item_height(height);
  // The view keeps the sizes of its last layout, so a new height shows only after another one.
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
  // Rows are counted in an int, so one more line would overflow it.
  if (count() == INT_MAX) throw unable_to_insert_line();
  try {
    // The list owns the entry from here on.
    addItem(new Entry(QString::fromStdString(text)));
  } catch (const std::bad_alloc&) {
    throw unable_to_insert_line();
  }
}

QString ListBox::shown_text(int index) const {
  const QListWidgetItem* entry = item(index);
  if (entry == nullptr) return {};
  QStyleOptionViewItem option;
  // Fills in the widget and font, from which the delegate works out the room, as it does when
  // painting.
  initViewItemOption(&option);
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
  // takeItem() gives up ownership, so the entry has to be deleted here.
  delete takeItem(index);
  // Removing the current row can make a neighbour current; this clears that.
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
  // The source is told of a copy, since after a move it might remove its originals.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  emit dropped(paths);
}

}  // namespace ti
