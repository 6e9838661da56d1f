#include "tools/terminal_window.h"

#include <cstdio>

#include "core/grid/grid.h"

namespace cli {

TerminalWindow::TerminalWindow(const ti::JobRequest& request, bool quiet)
    : request_(request), bar_(!quiet && is_terminal(stderr)) {
  bar_.set_phase(status_);
}

void TerminalWindow::set_status(const std::string& caption) {
  status_ = caption;
  bar_.set_phase(caption);
  if (caption == ti::kStatusSaving && !saving_) {
    saving_ = true;
    steps_ = 0;
    // The job counts the images up one by one; the bar has their number
    // from the start.
    int images = 0;
    for (int q = 1; q <= 4; ++q) images += request_.quadrant_ticked(q) ? 1 : 0;
    bar_.set_maximum(images);
  }
}

void TerminalWindow::repaint_status() { bar_.redraw(); }

void TerminalWindow::set_progress_max(int maximum) {
  job_maximum_ = maximum;
  if (saving_) return;
  entries_started_ = true;
  bar_.set_maximum(maximum);
}

int TerminalWindow::progress_max() const { return job_maximum_; }

void TerminalWindow::step_progress() {
  ++steps_;
  bar_.step();
}

void TerminalWindow::show_message(const std::string& text) {
  bar_.stop();
  message_ = text;
}

int TerminalWindow::interrupted(const ti::Interrupted& e) {
  bar_.stop();
  print_error(std::string(e.what()) + "\n");
  return e.exit_status();
}

std::string TerminalWindow::failing_subject() const {
  if (saving_) {
    int images = 0;
    for (int q = 1; q <= 4; ++q)
      if (request_.quadrant_ticked(q) && images++ == steps_)
        return request_.derived_save_folder() + ti::image_file_name(q);
    return {};
  }
  if (entries_started_ && steps_ < request_.entry_count())
    return request_.entries[static_cast<std::size_t>(steps_)];
  return {};
}

}  // namespace cli
