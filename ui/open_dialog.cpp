#include "ui/open_dialog.h"

#include <QDir>
#include <QFileDialog>

namespace ti {

// Qt's file dialog, stopped on its way to closing on a confirmed file so that
// the owner's can_close hears of the file first.
class FileDialog : public QFileDialog {
 public:
  FileDialog(OpenDialog& owner, QWidget* parent) : QFileDialog(parent), owner_(owner) {}

 protected:
  void done(int result) override {
    if (result == QDialog::Accepted) {
      owner_.file_name_ = QDir::toNativeSeparators(selectedFiles().value(0));
      bool can_close = true;
      emit owner_.can_close(can_close);
      if (!can_close) return;
    }
    QFileDialog::done(result);
  }

 private:
  OpenDialog& owner_;
};

OpenDialog::OpenDialog(QObject* parent) : QObject(parent) {}

bool OpenDialog::execute(QWidget* parent) {
  FileDialog dialog(*this, parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilter(filter_);
  // Until a file is confirmed the dialog starts in the current folder, which
  // follows the folder trees.
  if (file_name_.isEmpty()) dialog.setDirectory(QDir::currentPath());
  else dialog.selectFile(file_name_);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace ti
