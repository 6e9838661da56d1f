#pragma once
// A horizontal progress bar that fills in blocks and is driven the way the
// batch operations drive it: a phase sets the maximum to its number of
// units and steps once after each; nothing sets the position directly.
//   - a maximum equal to the minimum (a phase of no units) shows an empty bar;
//   - a maximum lowered below the position pulls the position down with it;
//   - a step past the maximum starts the bar over from empty;
//   - a change that alters the picture is drawn at once; one that leaves
//     every pixel as it was (a step within the same block) is not drawn.
#include <QWidget>

namespace ti {

class ProgressBar : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int minimum READ minimum WRITE set_minimum)
  Q_PROPERTY(int maximum READ maximum WRITE set_maximum)
  Q_PROPERTY(int step READ step WRITE set_step)

 public:
  explicit ProgressBar(QWidget* parent = nullptr);

  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  int position() const { return position_; }
  int step() const { return step_; }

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
  void show_change(int old_position, int old_minimum, int old_maximum);
  int blocks(int position, int minimum, int maximum) const;

  int minimum_ = 0;
  int maximum_ = 100;
  int position_ = 0;
  int step_ = 1;
};

}  // namespace ti
