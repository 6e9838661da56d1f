#include "ui/batch_controls.h"

#include <QCheckBox>

#include "ui/auto_size_label.h"
#include "ui/directory_list_box.h"
#include "ui/error_box.h"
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

int BatchControls::entry_count() const { return list_.count(); }

std::string BatchControls::entry(int index) const { return list_.line(index); }

std::string BatchControls::selected_save_folder() const { return save_tree_.selected_folder(); }

bool BatchControls::quadrant_ticked(int quadrant) const {
  return quadrant >= 1 && quadrant <= 4 &&
         quadrant_boxes_[static_cast<std::size_t>(quadrant - 1)]->isChecked();
}

void BatchControls::set_status(const std::string& caption) {
  status_.set_caption(QString::fromStdString(caption));
}

void BatchControls::repaint_status() { status_.repaint(); }

void BatchControls::set_progress_max(int maximum) { progress_.set_maximum(maximum); }

int BatchControls::progress_max() const { return progress_.maximum(); }

void BatchControls::step_progress() { progress_.step_it(); }

void BatchControls::show_message(const std::string& text) {
  show_closing_message(&window_, QString::fromStdString(text));
}

}  // namespace ti
