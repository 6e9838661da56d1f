/*
 * Ties the window's controls to the batch jobs, in both directions. request() reads the controls
 * into a JobRequest, and the JobView methods show what a job reports. For a job on another thread,
 * run_beside() puts a ControlsBeside in between, which hands every call over to the controls
 * through GuiCalls, so that widgets are not touched from the job's thread.
 */
#include "ui/batch_controls.h"

#include <QCheckBox>

#include "ui/auto_size_label.h"
#include "ui/directory_list_box.h"
#include "ui/error_box.h"
#include "ui/gui_calls.h"
#include "ui/list_box.h"
#include "ui/progress_bar.h"

namespace ti {

BatchControls::BatchControls(QWidget& window, ListBox& list, DirectoryListBox& save_tree,
                             std::array<QCheckBox*, 4> quadrant_boxes, AutoSizeLabel& status,
                             ProgressBar& progress)
    : window_(window),
      list_(list),
      save_tree_(save_tree),
      quadrant_boxes_(quadrant_boxes),
      status_(status),
      progress_(progress) {}

JobRequest BatchControls::request() const {
  JobRequest request;
  const int count = list_.count();
  request.entries.reserve(static_cast<std::size_t>(count));
  // Entry i is line i of the list, so an entry's position in the request also finds its line.
  for (int i = 0; i < count; ++i) request.entries.push_back(list_.line(i));
  try {
    request.save_folder = save_tree_.selected_folder();
  } catch (...) {
    request.save_folder_error = std::current_exception();
  }
  // Quadrants count from 1 and boxes from 0: quadrant 1 is box 0, quadrant 4 is box 3. ticked[0]
  // keeps its initial value.
  for (int q = 1; q <= 4; ++q)
    request.ticked[static_cast<std::size_t>(q)] =
        quadrant_boxes_[static_cast<std::size_t>(q - 1)]->isChecked();
  return request;
}

void BatchControls::set_status(const std::string& caption) {
  status_.set_caption(QString::fromStdString(caption));
}

void BatchControls::repaint_status() { status_.repaint(); }

void BatchControls::set_progress_max(int maximum) { progress_.set_maximum(maximum); }

int BatchControls::progress_max() const { return progress_.maximum(); }

void BatchControls::step_progress() { progress_.step_it(); }

void BatchControls::report(const JobEvent& event) {
  if (event.kind == JobEvent::Kind::EntryFailed) failed_entry_ = event.entry;
}

// report() sets the position but never clears it, so without this call before a run the last
// failure would still be told.
void BatchControls::start_job() { failed_entry_ = -1; }

void BatchControls::show_message(const std::string& text) {
  show_closing_message(&window_, QString::fromStdString(text));
}

namespace {

// The window as a job on another thread sees it.
class ControlsBeside : public JobView {
 public:
  ControlsBeside(BatchControls& controls, GuiCalls& calls) : controls_(controls), calls_(calls) {}

  void set_status(const std::string& caption) override {
    // The call is queued and may run after this method has returned, so the caption is captured by
    // value.
    calls_.post([this, caption] { controls_.set_status(caption); });
  }
  void repaint_status() override {
    calls_.wait_for([this] { controls_.repaint_status(); });
  }
  void set_progress_max(int maximum) override {
    calls_.post([this, maximum] { controls_.set_progress_max(maximum); });
  }
  int progress_max() const override {
    return calls_.value_of<int>([this] { return controls_.progress_max(); });
  }
  void step_progress() override {
    calls_.post([this] { controls_.step_progress(); });
  }
  void show_message(const std::string& text) override {
    // Capturing `text` by reference will do here, as the job's thread waits until the message has
    // been shown.
    calls_.wait_for([this, &text] { controls_.show_message(text); });
  }
  void report(const JobEvent& event) override {
    calls_.post([this, event] { controls_.report(event); });
  }

 private:
  BatchControls& controls_;
  GuiCalls& calls_;
};

}  // namespace

void run_beside(BatchControls& controls, GuiCalls& calls, const std::function<void(JobView&)>& job) {
  ControlsBeside beside(controls, calls);
  // The job's exception comes back as a value and is raised again on the calling thread, where
  // `beside` still exists.
  if (const std::exception_ptr error = calls.run([&] { job(beside); })) std::rethrow_exception(error);
}

}  // namespace ti
