#pragma once
// What the mosaic and the sorts share, and check, which loads the entries
// as they do.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ti {

// Memory the entries read ahead may hold at once, beside the one the run is at.
inline constexpr std::size_t kReadAheadBudget = 16u << 20;

// Whether a quadrant number names one of the four quadrants.
inline bool in_grid(std::int32_t quadrant) { return quadrant >= 1 && quadrant <= 4; }

// One of each for quadrants 1 to 4, by quadrant number.
template <typename T>
class ByQuadrant {
 public:
  T& operator[](int quadrant) { return items_[static_cast<std::size_t>(quadrant)]; }
  const T& operator[](int quadrant) const { return items_[static_cast<std::size_t>(quadrant)]; }

 private:
  std::array<T, 5> items_{};
};

// "image1" to "image4": the quadrant's folder, and its image without ".bmp".
std::string quadrant_name(int quadrant);

// What loading the entry will hold, as far as can be told before reading
// it: the file's size, or 0. A stat, not a read: the tile itself is read
// once, by its load.
std::size_t entry_size_estimate(const std::string& entry);

}  // namespace ti
