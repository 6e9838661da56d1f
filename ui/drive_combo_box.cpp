/*
 * Keeps drives_ and the drop-down rows in the same order, so a row's index finds its drive and the
 * row's text is a mere label. A drive that is not listed leaves the choice unchanged.
 */
#include "ui/drive_combo_box.h"

#include <QSignalBlocker>
#include <QStyle>

#include "ui/drives.h"

namespace ti {

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setIconSize(QSize(12, 12));
  set_drives(system_drives());
  set_drive(drive_of(current_folder(), drives_));
}

std::string DriveComboBox::drive() const {
  const int index = currentIndex();
  return index >= 0 && index < static_cast<int>(drives_.size()) ? drives_[static_cast<std::size_t>(index)]
                                                                : std::string();
}

void DriveComboBox::set_drive(const std::string& drive) {
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    if (same_drive(drives_[i], drive)) {
      const QSignalBlocker quiet(this);
      setCurrentIndex(static_cast<int>(i));
      return;
    }
  }
}

void DriveComboBox::set_drives(std::vector<std::string> drives) {
  // The choice is read first, since drive() needs both the old rows and the old drives_.
  const std::string chosen = drive();
  const QSignalBlocker quiet(this);
  clear();
  drives_ = std::move(drives);
  const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
  for (const std::string& drive : drives_) addItem(icon, QString::fromStdString(drive_label(drive)));
  // Adding to an empty combo box selects its first row; this undoes it, so a chosen drive that is
  // gone leaves none chosen.
  setCurrentIndex(-1);
  if (!chosen.empty()) set_drive(chosen);
}

}  // namespace ti
