#pragma once
// The map's geometry: the 64 x 64 grid of tiles, its four quadrants of
// 32 x 32, each quadrant's image with its tiles 240 pixels apart from the
// top-left corner and a white margin right and below, and the names of the
// images and quadrant folders. The tile rules, the jobs, the check, the
// overview and the command line all take it from here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ti {

// The quadrant image: side, tile pitch and the white margin right and below.
inline constexpr std::int32_t kImageSide = 7696;
inline constexpr std::int32_t kTileSide = 240;
inline constexpr std::int32_t kMargin = 16;
// The tiles an image holds across and down: a quadrant's cells each way.
inline constexpr std::int32_t kTilesPerSide = (kImageSide - kMargin) / kTileSide;
inline constexpr std::int32_t kQuadrantCells = kTilesPerSide * kTilesPerSide;
// The grid is two quadrants across and two down.
inline constexpr std::int32_t kGridSide = 2 * kTilesPerSide;
inline constexpr std::int32_t kGridCells = kGridSide * kGridSide;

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

// 1 top left, 2 top right, 3 bottom left, 4 bottom right.
std::int32_t quadrant_at(bool right, bool top);
// Where quadrant 1 to 4 lies in the grid.
bool right_half(int quadrant);
bool top_half(int quadrant);

// The cells of quadrant 1 to 4: X from `first_x` and Z from `first_z`,
// kTilesPerSide each.
struct QuadrantCells {
  std::int32_t first_x;
  std::int32_t first_z;
};
QuadrantCells quadrant_cells(int quadrant);

// Where the top-left corner of tile (X, Z) goes in the image of its quadrant.
struct Placement {
  std::int64_t x;
  std::int64_t y;
};
Placement place_tile(std::int32_t quadrant, std::int32_t X, std::int32_t Z);

// The cell of its image a tile placed at `at` has its corner in, counted row
// by row from the top; -1 for none (a tile above the grid).
std::int32_t image_cell(Placement at);

// The pixels a picture covers in a quadrant image: columns [left, right),
// rows [top, bottom).
struct TileArea {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool covers_nothing() const { return left >= right || top >= bottom; }
};

// The part of a quadrant image that a picture of `width` x `height` with
// its top-left corner at `at` covers.
TileArea placed_area(Placement at, std::int64_t width, std::int64_t height);

// "image1" to "image4": the quadrant's folder, and its image without ".bmp".
std::string quadrant_name(int quadrant);
// "image1.bmp" to "image4.bmp".
std::string image_file_name(int quadrant);

}  // namespace ti
