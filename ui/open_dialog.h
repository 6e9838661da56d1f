#pragma once
// The dialog for choosing one file to open. It keeps the last confirmed file
// name, from which its next showing starts, and asks `can_close` before it
// closes on a confirmed file. The typed name of a file that does not exist
// is confirmed like any other. Qt's own dialog is used on every platform, so
// that it behaves the same everywhere.
#include <QObject>
#include <QString>

class QWidget;

namespace ti {

class OpenDialog : public QObject {
  Q_OBJECT

 public:
  explicit OpenDialog(QObject* parent = nullptr);

  const QString& filter() const { return filter_; }
  void set_filter(const QString& filter) { filter_ = filter; }
  // The full path of the last confirmed file, in the platform's own form.
  const QString& file_name() const { return file_name_; }

  // Shows the dialog modally over `parent`; true when a file was confirmed.
  bool execute(QWidget* parent);

 signals:
  // A file has been confirmed and file_name() holds it; clearing the flag
  // keeps the dialog open.
  void can_close(bool& can_close);

 private:
  friend class FileDialog;

  QString filter_;
  QString file_name_;
};

}  // namespace ti
