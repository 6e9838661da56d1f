#pragma once
// What the batch operations read of the main window and report to it: the
// file list, the save tree's selected folder, the quadrant boxes, the status
// label, the progress bar and the closing message. This is the one place
// where the window meets the batch operations' interface.
#include <array>
#include <functional>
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

class GuiCalls;

// Runs `job` on a thread of its own while this thread keeps the window
// painted. Every call the job makes of its window is made of `controls` on
// this thread, in the job's order: the reads, the status label's repaint and
// the closing message are waited for; the status caption, the bar's maximum
// and its steps are queued. `calls` carries them. Throws what the job threw.
void run_beside(BatchControls& controls, GuiCalls& calls, const std::function<void(BatchWindow&)>& job);

}  // namespace ti
