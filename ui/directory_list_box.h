#pragma once
// A folder tree: the folders from its drive's root down to its open folder,
// then the open folder's sub-folders, in the order of the system's locale
// without regard to case, hidden ones left out. The open folder and the
// selected item are two things: a click or the arrow keys only move the
// selection; a double click or Enter opens the selected folder, which
// rebuilds the tree around it, selects its item, and makes it the process's
// current folder. Each item's accessible description tells its level, the
// root's being 1, and which item is the open folder.
#include <QListWidget>

#include <string>
#include <vector>

namespace ti {

class ListItemDelegate;

class DirectoryListBox : public QListWidget {
  Q_OBJECT
  Q_PROPERTY(int item_height READ item_height WRITE set_item_height STORED false)

 public:
  // Opens at the process's current folder.
  explicit DirectoryListBox(QWidget* parent = nullptr);

  int item_height() const { return item_height_; }
  void set_item_height(int height);

  // The open folder, and the drive it lies on.
  const std::string& directory() const { return directory_; }
  const std::string& drive() const { return drive_; }

  // Opens `folder`; when it cannot be opened, throws "I/O error N" and the
  // tree stays as it was.
  void set_directory(const std::string& folder);
  // Moves to `drive`: nothing when the tree is on it already, otherwise opens
  // the folder the system names as current there.
  void set_drive(const std::string& drive);
  // Opens the folder of the selected item, if any.
  void open_selected();

  // The position of the selected item, -1 when none is.
  int selected_index() const;
  // The folder an item shows: the root with its separator for the first
  // item, the full path without a final separator for the others.
  std::string item_folder(int index) const;
  // The selected item's folder, which need not be the open folder; throws
  // "List index out of bounds (-1)" when no item is selected.
  std::string selected_folder() const;

  // The drives that folders are placed on (the machine's, unless replaced).
  const std::vector<std::string>& drives() const { return drives_; }
  void set_drives(std::vector<std::string> drives);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void open(const std::string& folder, const std::string& drive);
  void rebuild();
  void add_item(const QString& text, const std::string& folder, int level, const QIcon& icon);
  // Scrolls from the top only as far as the open folder's item needs, so
  // that its parents stay in view above it as far as they fit.
  void show_open_row();

  int item_height_ = 16;
  ListItemDelegate* delegate_;
  std::vector<std::string> drives_;
  std::string drive_;
  std::string directory_;
  int open_row_ = 0;
};

}  // namespace ti
