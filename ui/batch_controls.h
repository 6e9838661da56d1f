#pragma once
// Where the main window meets the batch jobs: what a job is asked to do,
// read from the file list, the save tree's selected folder and the quadrant
// boxes when its button is pressed; and what it shows, on the status label,
// the progress bar and the closing message.
#include <array>
#include <functional>

#include "core/jobs/job.h"

class QCheckBox;
class QWidget;

namespace ti {

class AutoSizeLabel;
class DirectoryListBox;
class ListBox;
class ProgressBar;

class BatchControls : public JobView {
 public:
  BatchControls(QWidget& window, ListBox& list, DirectoryListBox& save_tree,
                std::array<QCheckBox*, 4> quadrant_boxes, AutoSizeLabel& status, ProgressBar& progress);

  // What the controls ask for now. A save tree with no selected folder is
  // not an error yet: the job raises the tree's error where it takes the
  // save folder.
  JobRequest request() const;

  void set_status(const std::string& caption) override;
  void repaint_status() override;
  void set_progress_max(int maximum) override;
  int progress_max() const override;
  void step_progress() override;
  void show_message(const std::string& text) override;
  void report(const JobEvent& event) override;

  // Forgets the last job's events.
  void start_job();
  // The position of the entry the job failed on, as it told; -1 for none.
  int failed_entry() const { return failed_entry_; }

 private:
  QWidget& window_;
  ListBox& list_;
  DirectoryListBox& save_tree_;
  std::array<QCheckBox*, 4> quadrant_boxes_;
  AutoSizeLabel& status_;
  ProgressBar& progress_;
  int failed_entry_ = -1;
};

class GuiCalls;

// Runs `job` on a thread of its own while this thread keeps the window
// painted. Everything the job shows is shown by `controls` on this thread,
// in the job's order: the status label's repaint, the reading of the bar's
// maximum and the closing message are waited for; the status caption, the
// bar's maximum, its steps and the events are queued. `calls` carries them. Throws what
// the job threw.
void run_beside(BatchControls& controls, GuiCalls& calls, const std::function<void(JobView&)>& job);

}  // namespace ti
