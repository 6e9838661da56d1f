#pragma once
// The tile rules: a tile's column X and row Z read from its file name, and the
// quadrant a position falls in; and a file name that reads as a given place.
#include <cstdint>
#include <optional>
#include <string>

#include "core/files/paths.h"
#include "core/messages.h"

namespace ti {

// Reads X and Z from the tile path; throws ConvertError when the name does
// not read, leaving X and Z untouched.
void extraire_coordonnees(const std::string& path, std::int32_t& X, std::int32_t& Z,
                          char separator = kPathSeparator);

// 1 top left, 2 top right, 3 bottom left, 4 bottom right, 0 outside the grid.
std::int32_t numero_image(std::int32_t X, std::int32_t Z);

// What the rule makes of a tile path: its place, or the error a job fails
// with, whose cause names the step of the rule that failed and what it found.
struct NameReading {
  std::int32_t index = 0;  // Z x 64 + X
  std::int32_t X = 0;
  std::int32_t Z = 0;
  std::optional<ConvertError> error;
};
NameReading read_tile_name(const std::string& path, char separator = kPathSeparator);

// The decimal digits a sample tile's code begins with, and the fewest digits
// its tile index is written with after them.
inline constexpr char kNamePrefix[] = "100000";
inline constexpr std::size_t kIndexDigits = 4;

// Whether `prefix` can begin a code's decimal form: six digits, the first
// not 0.
bool valid_name_prefix(const std::string& prefix);

// A file name that reads as tile index `index` (0 or more): the decimal form
// `prefix` (valid_name_prefix) followed by the index, at least kIndexDigits
// digits, written in hexadecimal capitals; then `ignored`, one letter that
// is neither "." nor a separator, and ".bmp".
std::string tile_file_name(std::int32_t index, const std::string& prefix = kNamePrefix,
                           const std::string& ignored = "t");

}  // namespace ti
