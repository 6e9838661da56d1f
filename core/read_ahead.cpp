/*
 * Sets the number of read-ahead threads; an unknown core count, 0, gives 1.
 */
#include "core/read_ahead.h"

namespace ti {

int read_ahead_workers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 6u));
}

}  // namespace ti
