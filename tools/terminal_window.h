#pragma once
// The terminal stands in for the window: the bar on standard error, the
// closing message on standard output. It follows the run's steps, so that a
// failure can name the entry, or the image, that it happened at.
#include <optional>
#include <string>
#include <vector>

#include "core/jobs/interrupt.h"
#include "core/jobs/job.h"
#include "tools/console.h"

namespace cli {

class TerminalWindow : public ti::BatchWindow {
 public:
  TerminalWindow(const ti::JobRequest& request, bool quiet);

  void set_status(const std::string& caption) override;
  void repaint_status() override;
  void set_progress_max(int maximum) override;
  int progress_max() const override;
  void step_progress() override;
  // The closing message waits for whatever the command does after the job.
  void show_message(const std::string& text) override;

  const std::optional<std::string>& message() const { return message_; }
  void stop_bar() { bar_.stop(); }
  // What the command ends with when a signal stopped the run.
  int interrupted(const ti::Interrupted& e);

  const ProgressBar& bar() const { return bar_; }

  // What the run was at when it failed: the entry it was loading, or the
  // image it was writing; nothing before the first entry.
  std::string failing_subject() const;

 private:
  const ti::JobRequest& request_;
  ProgressBar bar_;
  ti::JobPosition position_;
  std::vector<std::string> images_;  // those the run writes, once it saves
  int job_maximum_ = 0;              // the bar's maximum as the job sets it
  std::optional<std::string> message_;
};

}  // namespace cli
