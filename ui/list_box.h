#pragma once
// A list of text lines with at most one selected, kept in the order added,
// each line one fixed height. A line is a path: one wider than the box is
// shown shortened in the middle so that its file name shows, whole as its
// tooltip; there is no horizontal scroll bar. Files and folders dropped on
// it are handed on, in the order dropped, to whoever listens.
#include <QListWidget>

#include <functional>
#include <string>

namespace ti {

class ListItemDelegate;

class ListBox : public QListWidget {
  Q_OBJECT
  Q_PROPERTY(int item_height READ item_height WRITE set_item_height STORED false)

 public:
  explicit ListBox(QWidget* parent = nullptr);

  int item_height() const { return item_height_; }
  void set_item_height(int height);

  // The position of the selected line, -1 when none is.
  int item_index() const;
  std::string line(int index) const;
  // What the line at `index` shows at the list's present width.
  QString shown_text(int index) const;
  // Takes one line to append.
  using LineSink = std::function<void(const std::string& text)>;
  // Appends a line; throws "Unable to insert a line" when the list cannot
  // take it, leaving the lines before it.
  void add_line(const std::string& text);
  // Appends the lines that `fill` hands to its argument, in one change of
  // the list, so that views and screen readers hear of one insertion. When
  // `fill` throws, or the list cannot take a line ("Unable to insert a
  // line"), the lines before go in all the same and the error is thrown.
  void add_lines(const std::function<void(const LineSink& add)>& fill);
  // Selects the line at `index` and scrolls it into view.
  void show_line(int index);
  // Removes the line at `index` and leaves no line selected; throws the
  // out-of-bounds error when there is no such line.
  void delete_line(int index);

 signals:
  // Local files and folders dropped on the list, full paths with the
  // platform's separators, in the order dropped.
  void dropped(const QStringList& paths);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void append(const QStringList& lines);

  int item_height_ = 13;
  ListItemDelegate* delegate_;
};

}  // namespace ti
