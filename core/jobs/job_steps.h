#pragma once
// What the sorts share, and check, which loads the entries as they do.
#include <cstddef>
#include <string>

namespace ti {

// Memory the entries read ahead may hold at once, beside the one the run is at.
inline constexpr std::size_t kReadAheadBudget = 16u << 20;

// What loading the entry will hold, as far as can be told before reading
// it: the file's size, or 0. A stat, not a read: the tile itself is read
// once, by its load. Never throws.
std::size_t entry_size_estimate(const std::string& entry);

}  // namespace ti
