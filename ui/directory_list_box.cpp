/*
 * Shows one drive as an indented list: its root, the folders down to the open one, then that
 * folder's sub-folders. Every change of folder goes through open(), which updates directory_ and
 * drive_ and has rebuild() make the rows anew from them. A row carries its full path as item data,
 * so opening or reading a selection never has to piece a path together from captions. The selected
 * folder and the open folder can differ until the selection is opened.
 */
#include "ui/directory_list_box.h"

#include <QCollator>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/files/paths.h"
#include "core/messages.h"
#include "ui/drives.h"
#include "ui/error_box.h"
#include "ui/list_item_delegate.h"
#include "ui/view_focus.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace ti {
namespace {

constexpr int kFolderRole = Qt::UserRole;
constexpr int kIndentStep = 8;

bool is_hidden(const std::filesystem::directory_entry& entry, const std::string& name) {
#ifdef _WIN32
  (void)name;
  // An entry whose attributes cannot be read counts as not hidden and stays in the list.
  const DWORD attributes = GetFileAttributesW(entry.path().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
#else
  (void)entry;
  return !name.empty() && name.front() == '.';
#endif
}

// The open folder's sub-folders, by name; a folder that cannot be read has none.
std::vector<QString> sub_folders(const std::string& folder) {
  std::vector<QString> names;
  std::error_code ec;
  // With an error code the constructor does not throw: an unreadable folder skips the loop, and a
  // failure midway ends it with the names found so far.
  std::filesystem::directory_iterator it(fs_path(folder), ec);
  for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    // A code of its own, so that one entry that cannot be examined is skipped without ending the
    // walk.
    std::error_code kind_ec;
    if (!it->is_directory(kind_ec)) continue;
    const std::string name = utf8_path(it->path().filename());
    if (!is_hidden(*it, name)) names.push_back(QString::fromStdString(name));
  }
  // As the system's locale orders names, an accented letter with its
  // letter; names that differ only in case keep one order.
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::sort(names.begin(), names.end(), [&collator](const QString& a, const QString& b) {
    const int order = collator.compare(a, b);
    return order != 0 ? order < 0 : a < b;
  });
  return names;
}

// The folders below `drive` down to `folder`, one name each.
std::vector<std::string> steps_below(const std::string& drive, const std::string& folder) {
  std::vector<std::string> steps;
  const std::string root = with_final_separator(drive);
  // The root's length is cut off without comparing the text, so `folder` must lie on `drive`. For
  // drive "/mnt" and folder "/mnt/a/b", 5 characters go and "a/b" gives the steps "a" and "b"; for
  // "/mnt" itself nothing is left.
  const std::string rest = folder.size() > root.size() ? folder.substr(root.size()) : std::string();
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find(kPathSeparator, start);
    if (end == std::string::npos) end = rest.size();
    // Empty pieces, as from a doubled separator, give no step.
    if (end > start) steps.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return steps;
}

}  // namespace

DirectoryListBox::DirectoryListBox(QWidget* parent)
    : QListWidget(parent),
      delegate_(new ListItemDelegate(item_height_, kIndentStep, ListItemDelegate::LongText::CutOff, this)),
      drives_(system_drives()) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // With no sideways scrolling and no ellipsis, the delegate cuts long names off at the edge.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextElideMode(Qt::ElideNone);
  setUniformItemSizes(true);
  setIconSize(QSize(16, 16));
  setItemDelegate(delegate_);
  current_item_with_focus_only(*this);

  // Begins where the process is; failing that, on the first drive, or at a lone separator when
  // there are no drives. rebuild() reads drive_ and directory_, so both are set before it.
  std::string start = current_folder();
  if (start.empty()) start = drives_.empty() ? std::string(1, kPathSeparator) : drives_.front();
  drive_ = drive_of(start, drives_);
  directory_ = start;
  rebuild();
}

void DirectoryListBox::set_item_height(int height) {
  item_height_ = height;
  delegate_->set_item_height(height);
  // The view keeps the row positions of its last layout, so a new height needs a new one.
  scheduleDelayedItemsLayout();
}

void DirectoryListBox::set_drives(std::vector<std::string> drives) { drives_ = std::move(drives); }

void DirectoryListBox::set_directory(const std::string& folder) {
  std::error_code ec;
  const std::string absolute =
      without_final_separator(utf8_path(std::filesystem::absolute(fs_path(folder), ec)));
  // If no absolute path can be made, the folder is taken as it was given.
  const std::string target = ec ? without_final_separator(folder) : absolute;
  open(target, drive_of(target, drives_));
}

void DirectoryListBox::set_drive(const std::string& drive) {
  // Choosing the present drive again leaves the open folder and the selection alone.
  if (same_drive(drive, drive_)) return;
  open(current_folder_on(drive, drives_), drive);
}

void DirectoryListBox::open_selected() {
  const int index = selected_index();
  // No selection is quietly ignored here, whereas selected_folder() passes -1 on and so throws.
  if (index >= 0) open(item_folder(index), drive_);
}

void DirectoryListBox::open(const std::string& folder, const std::string& drive) {
  // Comes first, so that if it throws, directory_, drive_ and the rows still agree on the folder
  // shown before.
  change_current_folder(folder);
  directory_ = without_final_separator(folder);
  // A folder that is not on the drive asked for gets its own drive, as steps_below() depends on
  // the two matching. `drive` may be drive_ itself, when open_selected() calls.
  drive_ = lies_on(directory_, drive) ? drive : drive_of(directory_, drives_);
  rebuild();
}

int DirectoryListBox::selected_index() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

std::string DirectoryListBox::item_folder(int index) const {
  const QListWidgetItem* entry = item(index);
  if (entry == nullptr) throw list_index_out_of_bounds(index);
  return entry->data(kFolderRole).toString().toStdString();
}

std::string DirectoryListBox::selected_folder() const { return item_folder(selected_index()); }

void DirectoryListBox::add_item(const QString& text, const std::string& folder, int level,
                                const QIcon& icon) {
  // Being given the list as parent appends the item to it, and the list then owns it.
  auto* entry = new QListWidgetItem(icon, text, this);
  entry->setData(kFolderRole, QString::fromStdString(folder));
  entry->setData(ListItemDelegate::kLevelRole, level);
  // What the indentation shows, for those who hear the tree.
  entry->setData(Qt::AccessibleDescriptionRole, QStringLiteral("niveau %1").arg(level + 1));
}

void DirectoryListBox::rebuild() {
  clear();
#ifdef _WIN32
  const QString root_caption = QString::fromStdString(with_final_separator(drive_)).toLower();
#else
  const QString root_caption = QString::fromStdString(drive_);
#endif
  add_item(root_caption, with_final_separator(drive_), 0, style()->standardIcon(QStyle::SP_DriveHDIcon));
  std::string path = drive_;
  int level = 0;
  for (const std::string& name : steps_below(drive_, directory_)) {
    path = child_folder(path, name);
    add_item(QString::fromStdString(name), path, ++level, style()->standardIcon(QStyle::SP_DirOpenIcon));
  }
  // So far the list holds just the root and the steps, so its last row is the open folder:
  // "/mnt/a/b" on drive "/mnt" makes rows 0 to 2, and the sub-folders follow at level 3.
  const int open_row = count() - 1;
  QListWidgetItem* open = item(open_row);
  open->setData(Qt::AccessibleDescriptionRole,
                open->data(Qt::AccessibleDescriptionRole).toString() + QStringLiteral(", dossier ouvert"));
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  for (const QString& name : sub_folders(directory_))
    add_item(name, child_folder(directory_, name.toStdString()), level + 1, closed);
  setCurrentRow(open_row);
  open_row_ = open_row;
  show_open_row();
}

void DirectoryListBox::show_open_row() {
  // Rows just added are otherwise laid out later, and scrolling would go by outdated positions.
  // Going to the top first and then scrolling no more than needed keeps the root in view when the
  // open row fits below it.
  doItemsLayout();
  verticalScrollBar()->setValue(0);
  if (QListWidgetItem* open = item(open_row_)) scrollToItem(open, QAbstractItemView::EnsureVisible);
}

// The tree gets its size after it is built, when the window is laid out.
void DirectoryListBox::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  // Once the tree is on screen, a resize leaves the user's scroll position as it is.
  if (!isVisible()) show_open_row();
}

void DirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidget::mouseDoubleClickEvent(event);
  // A double click on the empty space below the rows must not open whatever is selected.
  if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint()) != nullptr)
    run_guarded(this, [this] { open_selected(); });
}

void DirectoryListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    run_guarded(this, [this] { open_selected(); });
    // The key stops here, so the base class does not act on it as well.
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

void DirectoryListBox::paintEvent(QPaintEvent* event) {
  QListWidget::paintEvent(event);
  // Painted after the rows, so that they do not cover it.
  paint_view_focus(*this);
}

}  // namespace ti
