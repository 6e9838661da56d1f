#pragma once
// What a batch job is asked to do, and what it shows while it does it. A job
// takes one JobRequest, which the window builds from its controls when its
// button is pressed (the window takes no input until the job has ended, so
// nothing of it changes meanwhile), the command line from its arguments and
// the tests directly. What the job shows (the status label, the progress
// bar, the closing message) and what it tells of its entries and images go
// to a JobView.
#include <array>
#include <exception>
#include <string>
#include <utility>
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

// What happens in a job, as the job tells its view: so that no view need
// work out from the captions or the steps where the job is.
struct JobEvent {
  enum class Kind {
    EntryBegun,    // the job is at entry `entry`, in list order
    EntryFailed,   // entry `entry` failed with `error`: a job stops there, a check goes on
    ImageBegun,    // the job makes image `path` of quadrant `quadrant`, one of `images`, all
                   // begun together and put in place in the order they are begun
    ImageWritten,  // image `path` of quadrant `quadrant` is in place
    Done,          // every file is in place; the closing message follows
    Stopped,       // the job ended early with `error`: a failure, or Interrupted
  };
  Kind kind = Kind::Done;
  int entry = -1;
  int quadrant = 0;
  std::string path{};
  int images = 0;
  std::exception_ptr error{};

  static JobEvent entry_begun(int entry) { return {.kind = Kind::EntryBegun, .entry = entry}; }
  static JobEvent entry_failed(int entry, std::exception_ptr error) {
    return {.kind = Kind::EntryFailed, .entry = entry, .error = std::move(error)};
  }
  static JobEvent image_begun(int quadrant, std::string path, int images) {
    return {.kind = Kind::ImageBegun, .quadrant = quadrant, .path = std::move(path), .images = images};
  }
  static JobEvent image_written(int quadrant, std::string path) {
    return {.kind = Kind::ImageWritten, .quadrant = quadrant, .path = std::move(path)};
  }
  static JobEvent done() { return {.kind = Kind::Done}; }
  static JobEvent stopped(std::exception_ptr error) {
    return {.kind = Kind::Stopped, .error = std::move(error)};
  }
};

// A job's view: what the job shows (the status label, the progress bar, the
// closing message) and what it tells (its events). The window, the command
// line and the tests each provide one.
class JobView {
 public:
  virtual ~JobView() = default;

  // The status label.
  virtual void set_status(const std::string& caption) = 0;
  virtual void repaint_status() = 0;
  // The progress bar: minimum 0, step 1 (see ProgressModel).
  virtual void set_progress_max(int maximum) = 0;
  virtual int progress_max() const = 0;
  virtual void step_progress() = 0;
  // The modal closing message; returns when it is dismissed.
  virtual void show_message(const std::string& text) = 0;

  // What happened, in the job's order among the calls above.
  virtual void report(const JobEvent& event) = 0;
};

// Runs `job` on `view`, and tells the view that it stopped when it throws;
// throws what it threw.
template <class Job>
void reporting_stops(JobView& view, Job&& job) {
  try {
    job();
  } catch (...) {
    view.report(JobEvent::stopped(std::current_exception()));
    throw;
  }
}

}  // namespace ti
