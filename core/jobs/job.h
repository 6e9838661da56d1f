#pragma once
// What a batch job is asked to do, and what it shows while it does it. A job
// takes one JobRequest, which the window builds from its controls when its
// button is pressed (the window takes no input until the job has ended, so
// nothing of it changes meanwhile), the command line from its arguments and
// the tests directly. What the job shows goes to a BatchWindow: the status
// label, the progress bar and the closing message.
#include <array>
#include <exception>
#include <string>
#include <vector>

#include "core/files/paths.h"
#include "core/grid/grid.h"
#include "core/messages.h"  // the captions and the closing message a job shows

namespace ti {

// Whether quadrant 1 to 4 is ticked, by its number (index 0 unused).
using Quadrants = std::array<bool, 5>;

struct JobRequest {
  // The file list: full paths, in list order.
  std::vector<std::string> entries;
  // The save tree's selected folder, as the tree gives it; the job trims it
  // and appends the separator.
  std::string save_folder;
  // The command line's: the folder is the one named, blanks and all, and
  // only the separator is appended.
  bool save_folder_as_given = false;
  // Instead, when the tree had none to give: what asking it raised. The job
  // raises it where it takes the save folder, after its first caption.
  std::exception_ptr save_folder_error;
  Quadrants ticked{};
  // The separator the paths are written with.
  char separator = kPathSeparator;
  // Each file written, and its folder, flushed to the disk before the file
  // has its name and before the closing message (the command line's --sync).
  bool sync = false;

  bool quadrant_ticked(int quadrant) const {
    return in_grid(quadrant) && ticked[static_cast<std::size_t>(quadrant)];
  }
  int entry_count() const { return static_cast<int>(entries.size()); }
  // The save folder as the job takes it: trimmed (unless taken as given),
  // ending in the separator.
  // Throws save_folder_error when there is one.
  std::string derived_save_folder() const;
  // The images a mosaic of this request writes: the ticked quadrants'
  // image1.bmp to image4.bmp in the save folder, in quadrant order.
  std::vector<std::string> image_paths() const;
};

// What a job shows, and nothing more. The window, the command line and the
// tests each provide one.
class BatchWindow {
 public:
  virtual ~BatchWindow() = default;

  // The status label.
  virtual void set_status(const std::string& caption) = 0;
  virtual void repaint_status() = 0;
  // The progress bar: minimum 0, step 1 (see ProgressModel).
  virtual void set_progress_max(int maximum) = 0;
  virtual int progress_max() const = 0;
  virtual void step_progress() = 0;
  // The modal closing message; returns when it is dismissed.
  virtual void show_message(const std::string& text) = 0;
};

// Where a job is, followed from what it shows: the pass over the list, the
// first phase, steps once an entry from the bar's first maximum on; saving
// ("Enregistrement...") steps once an image written.
class JobPosition {
 public:
  void status(const std::string& caption) {
    if (caption == kStatusSaving && !saving_) {
      saving_ = true;
      steps_ = 0;
    }
  }
  void maximum_set() {
    if (!saving_) entries_started_ = true;
  }
  void step() { ++steps_; }

  bool saving() const { return saving_; }
  // The position of the entry the job is at, among `count`: the one a
  // failure now would have failed on; -1 outside the pass over the list.
  int entry(int count) const { return entries_started_ && !saving_ && steps_ < count ? steps_ : -1; }
  // The images written so far; 0 before saving.
  int images_written() const { return saving_ ? steps_ : 0; }

 private:
  bool entries_started_ = false;
  bool saving_ = false;
  int steps_ = 0;
};

}  // namespace ti
