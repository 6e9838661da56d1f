/*
 * Fills a combo box so that row i stands for drives_[i]; the rows show labels, and the drive
 * itself is read back through the row number. Changes made by code go through set_drives() and
 * set_drive(), which hold back the box's signals while they work. Screen readers reach the box
 * through an interface of its own, which Qt gets from a factory installed when a box is built.
 */
#include "ui/drive_combo_box.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QSignalBlocker>
#include <QStyle>

#include "ui/drives.h"

namespace ti {
namespace {

// Qt's own combo box gives its value as its name on Linux, where a label
// beside it is meant to name it; a drive selector has no such label. Its
// drop-down list is its one child.
class AccessibleDrives : public QAccessibleWidget {
 public:
  explicit AccessibleDrives(DriveComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(box().view()) : nullptr;
  }
  // The list is known by its object, not by the address of its interface; a null or foreign child
  // gives -1.
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child != nullptr && child->object() == box().view() ? 0 : -1;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return box().currentText();
    if (kind == QAccessible::Accelerator)
      return QKeySequence(Qt::ALT | Qt::Key_Down).toString(QKeySequence::NativeText);
    return QAccessibleWidget::text(kind);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = box().view()->isVisible();
    return state;
  }

  QStringList actionNames() const override {
    return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == showMenuAction() || action == pressAction())
      box().showPopup();
    else
      QAccessibleWidget::doAction(action);
  }

 private:
  // The cast holds because the constructor takes only a DriveComboBox.
  QComboBox& box() const { return *static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* accessible_drives(const QString& class_name, QObject* object) {
  auto* box = qobject_cast<DriveComboBox*>(object);
  // Qt asks by class name, from the object's own class up through its bases; null makes it look
  // further.
  if (box == nullptr || class_name != QLatin1String(DriveComboBox::staticMetaObject.className()))
    return nullptr;
  return new AccessibleDrives(box);
}

}  // namespace

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent) {
  QAccessible::installFactory(accessible_drives);
  setEditable(false);
  setIconSize(QSize(12, 12));
  // The list has to be filled first, since set_drive() finds only what is in drives_. When the
  // current folder's drive is not listed, no row is chosen.
  set_drives(system_drives());
  set_drive(drive_of(current_folder(), drives_));
}

std::string DriveComboBox::drive() const {
  const int index = currentIndex();
  return index >= 0 && index < static_cast<int>(drives_.size()) ? drives_[static_cast<std::size_t>(index)]
                                                                : std::string();
}

void DriveComboBox::set_drive(const std::string& drive) {
  // The first match wins; without one the earlier choice stays.
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    if (same_drive(drives_[i], drive)) {
      const QSignalBlocker quiet(this);
      setCurrentIndex(static_cast<int>(i));
      return;
    }
  }
}

void DriveComboBox::set_drives(std::vector<std::string> drives) {
  // Read before clear() and before drives_ is replaced, because drive() needs the old row number
  // and the old list together.
  const std::string chosen = drive();
  const QSignalBlocker quiet(this);
  clear();
  drives_ = std::move(drives);
  const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
  for (const std::string& drive : drives_) addItem(icon, QString::fromStdString(drive_label(drive)));
  // Qt makes the first row current when it is added to an empty box. That is undone here: if
  // "/home" was chosen and is gone, the box shows no choice rather than "/".
  setCurrentIndex(-1);
  if (!chosen.empty()) set_drive(chosen);
}

}  // namespace ti
