/*
 * Maps grid positions to quadrants, pixels and image names. Z grows upwards while image rows grow
 * downwards, so placing a tile flips the vertical axis. Quadrant numbers are not checked here: one
 * outside 1 to 4 gets the cells of quadrant 3.
 */
#include "core/grid/grid.h"

#include <algorithm>

namespace ti {

std::int32_t quadrant_at(bool right, bool top) {
  if (top) return right ? 2 : 1;
  return right ? 4 : 3;
}

bool right_half(int quadrant) { return quadrant == 2 || quadrant == 4; }

bool top_half(int quadrant) { return quadrant == 1 || quadrant == 2; }

QuadrantCells quadrant_cells(int quadrant) {
  return {right_half(quadrant) ? kTilesPerSide : 0, top_half(quadrant) ? kTilesPerSide : 0};
}

Placement place_tile(std::int32_t quadrant, std::int32_t X, std::int32_t Z) {
  const QuadrantCells first = quadrant_cells(quadrant);
  const std::int64_t S = kImageSide, T = kTileSide, M = kMargin;
  const std::int64_t x = (std::int64_t{X} - first.first_x) * T;
  // In quadrant 1, Z = 63 gives 7696 - (32 * 240 + 16) = 0, the top row; Z = 32 gives 7440, just
  // above the margin.
  const std::int64_t y = S - ((std::int64_t{Z} + 1 - first.first_z) * T + M);
  return {x, y};
}

std::int32_t image_cell(Placement at) {
  const std::int64_t cells_end = std::int64_t{kTilesPerSide} * kTileSide;
  // Z = 64 in quadrant 1 has y = -240, hence no cell.
  if (at.y < 0 || at.y >= cells_end) return -1;
  return static_cast<std::int32_t>(at.y / kTileSide * kTilesPerSide + at.x / kTileSide);
}

TileArea placed_area(Placement at, std::int64_t width, std::int64_t height) {
  return {std::max<std::int64_t>(at.x, 0), std::max<std::int64_t>(at.y, 0),
          std::min<std::int64_t>(at.x + width, kImageSide),
          std::min<std::int64_t>(at.y + height, kImageSide)};
}

std::string quadrant_name(int quadrant) { return "image" + std::to_string(quadrant); }

std::string image_file_name(int quadrant) { return quadrant_name(quadrant) + ".bmp"; }

}  // namespace ti
