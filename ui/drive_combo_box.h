#pragma once
// A drop-down list of the machine's drives with one shown as chosen. The
// user's choice is reported by QComboBox::activated, also when the same drive
// is chosen again; choosing by program reports nothing. Assistive technology
// sees a combo box named by its accessible name, on every system, with the
// chosen drive as its value.
#include <QComboBox>

#include <string>
#include <vector>

namespace ti {

class DriveComboBox : public QComboBox {
  Q_OBJECT

 public:
  // Lists the machine's drives and shows the drive of the current folder.
  explicit DriveComboBox(QWidget* parent = nullptr);

  // The chosen drive, empty when none is.
  std::string drive() const;
  // Shows `drive` as chosen, when it is listed.
  void set_drive(const std::string& drive);

  const std::vector<std::string>& drives() const { return drives_; }
  // Replaces the listed drives, keeping the chosen one when it is still there.
  void set_drives(std::vector<std::string> drives);

 private:
  std::vector<std::string> drives_;
};

}  // namespace ti
