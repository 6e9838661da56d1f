#pragma once
// The reference the tests and the fuzzers hold the tile rules to: a tile's
// name read another way than extraire_coordonnees reads it, and the quadrant
// of a position another way than numero_image finds it. None of this is in
// the programs.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ti {

// The file name up to its first ".", less its last letter (a whole UTF-8
// letter, or any other byte alone), as at most sixteen significant
// hexadecimal digits; the decimal form of that signed code less its first
// six characters as a non-negative 32-bit decimal, the tile's index
// X + 64 Z.
struct TileReading {
  std::optional<std::pair<std::int32_t, std::int32_t>> position;  // X, Z
  std::string message;                                            // the conversion error when there is none
};
TileReading reference_tile_reading(const std::string& path, char separator);

// The quadrant of (X, Z): 1 and 2 for Z from 32 up, 3 and 4 below it, the odd
// ones for X below 32; 0 for X outside 0 to 63.
std::int32_t reference_quadrant(std::int32_t X, std::int32_t Z);

}  // namespace ti
