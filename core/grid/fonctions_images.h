#pragma once
// The tile rules: a tile's column X and row Z read from its file name, and the
// quadrant a position falls in.
#include <cstdint>
#include <string>

#include "core/files/paths.h"

namespace ti {

// Reads X and Z from the tile path; throws ConvertError when the name does
// not read, leaving X and Z untouched.
void extraire_coordonnees(const std::string& path, std::int32_t& X, std::int32_t& Z,
                          char separator = kPathSeparator);

// 1 top left, 2 top right, 3 bottom left, 4 bottom right, 0 outside the grid.
std::int32_t numero_image(std::int32_t X, std::int32_t Z);

}  // namespace ti
