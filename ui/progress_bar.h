#pragma once
// A horizontal progress bar that fills in blocks and draws what its
// ti::ProgressModel says, stepped the way the batch jobs step it. A change
// that alters the picture is drawn at once; one that leaves every pixel as
// it was (a step within the same block) is not drawn. It is drawn in its
// active colours whether or not its window is active. Assistive technology
// sees a progress bar named by the label whose buddy it is, with its
// position, minimum and maximum as its value, told of every change.
#include <QWidget>

#include "core/jobs/progress.h"

namespace ti {

class ProgressBar : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int minimum READ minimum WRITE set_minimum)
  Q_PROPERTY(int maximum READ maximum WRITE set_maximum)
  Q_PROPERTY(int step READ step WRITE set_step)

 public:
  explicit ProgressBar(QWidget* parent = nullptr);

  int minimum() const { return model_.minimum(); }
  int maximum() const { return model_.maximum(); }
  int position() const { return model_.position(); }
  int step() const { return model_.step(); }

  void set_minimum(int minimum);
  void set_maximum(int maximum);
  void set_step(int step);
  // Advances the position by the step.
  void step_it();

  // The filled part of the bar's width, in pixels, for a bar `width` wide.
  int filled_width(int width) const;
  // How many blocks the bar shows at its present size.
  int blocks_shown() const;

 signals:
  // The minimum, maximum or position changed, whether or not it was drawn.
  void changed();

 public:
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void show_change(const ProgressModel& before);
  int blocks(const ProgressModel& model) const;

  ProgressModel model_;
};

}  // namespace ti
