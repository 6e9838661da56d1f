/*
 * Keeps a bar's position inside its range through every change, and turns that position into a
 * drawn length.
 */
#include "core/jobs/progress.h"

#include <algorithm>

namespace ti {

// Members initialise in declaration order, so position_ is clamped against a maximum_ already
// raised to at least minimum_, as std::clamp requires.
ProgressModel::ProgressModel(int minimum, int maximum, int position, int step)
    : minimum_(minimum),
      maximum_(std::max(maximum, minimum)),
      position_(std::clamp(position, minimum_, maximum_)),
      step_(step) {}

void ProgressModel::set_minimum(int minimum) {
  minimum_ = minimum;
  maximum_ = std::max(maximum_, minimum_);
  position_ = std::clamp(position_, minimum_, maximum_);
}

void ProgressModel::set_maximum(int maximum) {
  maximum_ = std::max(maximum, minimum_);
  position_ = std::clamp(position_, minimum_, maximum_);
}

void ProgressModel::set_step(int step) { step_ = step; }

void ProgressModel::step_it() {
  // Summed in 64 bits because two ints can overflow; at 9 of 0 to 10, a step of 5 gives 14 and
  // restarts at 0.
  const std::int64_t next = std::int64_t{position_} + step_;
  position_ = next > maximum_ || next < minimum_ ? minimum_ : static_cast<int>(next);
}

std::int64_t ProgressModel::filled(std::int64_t width) const {
  if (maximum_ <= minimum_ || width <= 0) return 0;
  const std::int64_t done = std::int64_t{position_} - minimum_;
  const std::int64_t range = std::int64_t{maximum_} - minimum_;
  return done * width / range;
}

}  // namespace ti
