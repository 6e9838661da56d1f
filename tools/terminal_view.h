#pragma once
// The terminal as a job's view: the bar on standard error, the closing
// message on standard output. It keeps what the job's events say, so that
// a failure can name the entry, or the image, that it happened at.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/jobs/interrupt.h"
#include "core/jobs/job.h"
#include "tools/console.h"

namespace cli {

class TerminalView : public ti::JobView {
 public:
  // `phase`: what the bar shows until the job sets a caption.
  explicit TerminalView(bool quiet, const std::string& phase = ti::kStatusProgress);

  void set_status(const std::string& caption) override;
  void repaint_status() override;
  void set_progress_max(int maximum) override;
  int progress_max() const override;
  void step_progress() override;
  // The closing message waits for whatever the command does after the job.
  void show_message(const std::string& text) override;
  void report(const ti::JobEvent& event) override;

  const std::optional<std::string>& message() const { return message_; }
  void stop_bar() { bar_.stop(); }
  // What the command ends with when a signal stopped the run.
  int interrupted(const ti::Interrupted& e);

  const TerminalBar& bar() const { return bar_; }

  // What the run failed at: the entry of `entries`, the job's list, that
  // failed, or the image being made; nothing before the first entry.
  std::string failing_subject(const std::vector<std::string>& entries) const;

 private:
  TerminalBar bar_;
  int failed_entry_ = -1;
  // The images begun, in the order they are put in place, and how many are.
  std::vector<std::string> images_;
  std::size_t images_written_ = 0;
  int job_maximum_ = 0;  // the bar's maximum as the job sets it
  std::optional<std::string> message_;
};

}  // namespace cli
