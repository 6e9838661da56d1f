#include "ui/open_dialog.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QScrollBar>
#include <QShowEvent>
#include <QTreeView>

namespace ti {

namespace {

QString model_heading(const QHeaderView& header, int section) {
  return header.model() != nullptr ? header.model()->headerData(section, Qt::Horizontal).toString()
                                   : QString();
}

}  // namespace

// Qt's file dialog, stopped on its way to closing on a confirmed file so that
// the owner's can_close hears of the file first.
class FileDialog : public QFileDialog {
 public:
  FileDialog(OpenDialog& owner, QWidget* parent) : QFileDialog(parent), owner_(owner) {}

 protected:
  // Every column of the detailed file list as wide as its heading and its
  // usual contents (a size, a type, a date), the dialog widened to hold them.
  void showEvent(QShowEvent* event) override {
    QFileDialog::showEvent(event);
    auto* files = findChild<QTreeView*>(QStringLiteral("treeView"));
    if (files == nullptr) return;
    QHeaderView* header = files->header();
    const QFontMetrics text(files->font());
    const QFontMetrics heading(header->font());
    const int padding = 3 * text.horizontalAdvance(QLatin1Char('M'));
    const QString usual[] = {
        QString(24, QLatin1Char('w')),
        QLocale().formattedDataSize(999'990'000),
        QStringLiteral("bmp ") + tr("File"),
        QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58)), QLocale::ShortFormat),
    };
    int total = 0;
    for (int i = 0; i < header->count(); ++i) {
      if (header->isSectionHidden(i)) continue;
      const int wanted = std::max(heading.horizontalAdvance(model_heading(*header, i)),
                                  i < int(std::size(usual)) ? text.horizontalAdvance(usual[i]) : 0) +
                         padding;
      if (header->sectionSize(i) < wanted) header->resizeSection(i, wanted);
      total += header->sectionSize(i);
    }
    const int room = files->viewport()->width();
    const int scroll_bar = files->verticalScrollBar()->sizeHint().width();
    if (total + scroll_bar > room) resize(width() + total + scroll_bar - room, height());
  }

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
  if (file_name_.isEmpty())
    dialog.setDirectory(QDir::currentPath());
  else
    dialog.selectFile(file_name_);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace ti
