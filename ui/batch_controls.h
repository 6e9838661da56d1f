#pragma once
// What the batch operations read of the main window and report to it: the
// file list, the save tree's selected folder, the quadrant boxes, the status
// label, the progress bar and the closing message.
#include <array>
#include <string>

#include "core/operations.h"

class QCheckBox;
class QWidget;

namespace ti {

class AutoSizeLabel;
class DirectoryListBox;
class ListBox;
class ProgressBar;

class BatchControls : public BatchWindow {
 public:
  BatchControls(QWidget& window, ListBox& list, DirectoryListBox& save_tree,
                std::array<QCheckBox*, 4> quadrant_boxes, AutoSizeLabel& status,
                ProgressBar& progress);

  int entry_count() const override;
  std::string entry(int index) const override;
  std::string selected_save_folder() const override;
  bool quadrant_ticked(int quadrant) const override;

  void set_status(const std::string& caption) override;
  void repaint_status() override;
  void set_progress_max(int maximum) override;
  int progress_max() const override;
  void step_progress() override;
  void show_message(const std::string& text) override;

 private:
  QWidget& window_;
  ListBox& list_;
  DirectoryListBox& save_tree_;
  std::array<QCheckBox*, 4> quadrant_boxes_;
  AutoSizeLabel& status_;
  ProgressBar& progress_;
};

}  // namespace ti
