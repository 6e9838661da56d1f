/*
 * Passes the job's window calls to the bar and, in step, to position_, from which
 * failing_subject() works out the entry or image in hand.
 */
#include "tools/terminal_window.h"

#include <cstdio>

namespace cli {

// The request is kept by reference, so it must outlive this window.
TerminalWindow::TerminalWindow(const ti::JobRequest& request, bool quiet)
    : request_(request), bar_(!quiet && is_terminal(stderr)) {
  bar_.set_phase(ti::kStatusProgress);
}

void TerminalWindow::set_status(const std::string& caption) {
  bar_.set_phase(caption);
  const bool was_saving = position_.saving();
  position_.status(caption);
  // Only the change into saving sets the maximum; later captions leave it alone.
  if (position_.saving() && !was_saving) {
    // The job counts the images up one by one; the bar has their number
    // from the start.
    images_ = request_.image_paths();
    bar_.set_maximum(static_cast<int>(images_.size()));
  }
}

void TerminalWindow::repaint_status() { bar_.redraw(); }

void TerminalWindow::set_progress_max(int maximum) {
  job_maximum_ = maximum;
  // While saving, the job's maximum is only remembered for progress_max(); the bar keeps the
  // number of images.
  if (position_.saving()) return;
  position_.maximum_set();
  bar_.set_maximum(maximum);
}

int TerminalWindow::progress_max() const { return job_maximum_; }

void TerminalWindow::step_progress() {
  position_.step();
  bar_.step();
}

void TerminalWindow::show_message(const std::string& text) {
  bar_.stop();
  message_ = text;
}

int TerminalWindow::interrupted(const ti::Interrupted& e) { return report_interrupted(bar_, e); }

std::string TerminalWindow::failing_subject() const {
  if (position_.saving()) {
    // The count written is also the index of the image in hand: after 2, images_[2].
    const auto written = static_cast<std::size_t>(position_.images_written());
    return written < images_.size() ? images_[written] : std::string();
  }
  const int entry = position_.entry(request_.entry_count());
  return entry >= 0 ? request_.entries[static_cast<std::size_t>(entry)] : std::string();
}

}  // namespace cli
