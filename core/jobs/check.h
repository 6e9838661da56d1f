#pragma once
// What a job would make of a list, found without writing anything: every
// entry is loaded and its name read exactly as the jobs do, and the results
// are gathered by grid cell.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/files/paths.h"
#include "core/grid/grid.h"

namespace ti {

struct CheckedEntry {
  // Whether a job stops at this entry, and its message (as the window shows
  // it, and as a terminal does).
  bool failed = false;
  std::string failure;
  std::string printable_failure;
  // Why, when the message is terse (Error::cause).
  std::string cause;
  std::string printable_cause;
  // Read from the name, when the file loaded and the name reads.
  std::int32_t X = 0;
  std::int32_t Z = 0;
  std::int32_t quadrant = 0;
  // The picture's size; 0 x 0 for a zero-length file, which draws nothing.
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool empty_file = false;
  // No pixel to draw: an empty file, or a picture 0 wide or high.
  bool draws_nothing() const { return width == 0 || height == 0; }
};

struct CheckResult {
  std::vector<std::string> entries;
  std::vector<CheckedEntry> checked;  // one for each entry
  std::array<bool, 5> ticked{};       // quadrants 1 to 4

  // The entries, in list order, whose name reads as (X, Z) of the grid and
  // whose picture is not empty: the tiles of that cell.
  const std::vector<int>& tiles_at(std::int32_t X, std::int32_t Z) const {
    return cells[static_cast<std::size_t>(Z * kGridSide + X)];
  }
  std::vector<std::vector<int>> cells = std::vector<std::vector<int>>(kGridCells);

  // Whether every job on the list would go through every entry.
  bool ok() const;
};

class JobView;

// Loads every entry as a job does (worker threads read ahead, within a
// memory budget) and reads its name. `view` is shown the bar's maximum and
// a step after each entry, and told of each entry, each failure and the
// end; a stop requested is seen before each entry.
CheckResult check_list(std::vector<std::string> entries, const std::array<bool, 5>& ticked, JobView& view,
                       char separator = kPathSeparator);

}  // namespace ti
