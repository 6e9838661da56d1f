#pragma once
// The stepping rules of a progress bar, as the batch jobs drive it: a phase
// sets the maximum to its number of units and steps once after each;
// nothing sets the position directly. Every bar of the program (the
// window's, the terminal's, the tests' recording one) keeps one of these and
// draws what it says.
//   - a maximum equal to the minimum (a phase of no units) shows an empty bar;
//   - a new maximum (or minimum) pulls the position inside the range;
//   - a step past the maximum starts the bar over from the minimum.
#include <cstdint>

namespace ti {

class ProgressModel {
 public:
  // The window's bar as it is designed: minimum 0, maximum 100, position 0, step 1.
  ProgressModel() = default;
  // A bar already somewhere, as a run that failed leaves it.
  ProgressModel(int minimum, int maximum, int position, int step = 1);

  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  int position() const { return position_; }
  int step() const { return step_; }

  // A maximum below the minimum is taken as the minimum, and a minimum above
  // the maximum raises the maximum with it.
  void set_minimum(int minimum);
  void set_maximum(int maximum);
  void set_step(int step);
  // Advances the position by the step; past the maximum (or, for a negative
  // step, below the minimum) it starts over from the minimum.
  void step_it();

  // How much of `width` the done part fills: (position - minimum) of
  // (maximum - minimum), rounded down; nothing when the range is empty.
  std::int64_t filled(std::int64_t width) const;
  // Whether the bar shows anything at all: a range of at least one unit.
  bool shows_anything() const { return maximum_ > minimum_; }

  bool operator==(const ProgressModel&) const = default;

 private:
  int minimum_ = 0;
  int maximum_ = 100;
  int position_ = 0;
  int step_ = 1;
};

}  // namespace ti
