/*
 * Shows a job's progress on the bar and remembers enough of its events to name what a failure
 * happened at. report() gathers the failed entry and the images begun and written, which
 * failing_subject() reads afterwards. The closing message stops the bar and is kept, not printed.
 */
#include "tools/terminal_view.h"

#include <cstdio>

namespace cli {

TerminalView::TerminalView(bool quiet, const std::string& phase) : bar_(!quiet && is_terminal(stderr)) {
  bar_.set_phase(phase);
}

void TerminalView::set_status(const std::string& caption) { bar_.set_phase(caption); }

void TerminalView::repaint_status() { bar_.redraw(); }

void TerminalView::set_progress_max(int maximum) {
  job_maximum_ = maximum;
  // The job counts the images up one by one; the bar has their number
  // from the start.
  if (!images_.empty()) return;
  bar_.set_maximum(maximum);
}

int TerminalView::progress_max() const { return job_maximum_; }

void TerminalView::step_progress() { bar_.step(); }

void TerminalView::show_message(const std::string& text) {
  bar_.stop();
  message_ = text;
}

void TerminalView::report(const ti::JobEvent& event) {
  using Kind = ti::JobEvent::Kind;
  switch (event.kind) {
    case Kind::EntryFailed: failed_entry_ = event.entry; break;
    case Kind::ImageBegun:
      // The first image sets the bar to the full number; from then on set_progress_max() changes
      // job_maximum_ alone.
      if (images_.empty()) bar_.set_maximum(event.images);
      images_.push_back(event.path);
      break;
    case Kind::ImageWritten: ++images_written_; break;
    case Kind::EntryBegun:
    case Kind::Done:
    case Kind::Stopped: break;
  }
}

int TerminalView::interrupted(const ti::Interrupted& e) { return report_interrupted(bar_, e); }

// A failed entry goes before any image. With two images begun and one written, images_[1] is the
// one in progress.
std::string TerminalView::failing_subject(const std::vector<std::string>& entries) const {
  if (failed_entry_ >= 0) return entries[static_cast<std::size_t>(failed_entry_)];
  return images_written_ < images_.size() ? images_[images_written_] : std::string();
}

}  // namespace cli
