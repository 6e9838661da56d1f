#pragma once
// Synthetic tiles for trying the program out, for the tests and for the
// benchmark: names that read as positions spread over all four quadrants,
// and pictures that show that position, so that a mosaic of them, or its
// overview, reads as a map on which a misplaced tile stands out: the
// quadrant's colour, a shade that changes across the grid, and the tile's X
// above its Z in block digits on a grid of 15 x 15 cells, which stay
// readable where the overview shows a tile as 15 x 15 pixels.
#include <cstdint>
#include <string>
#include <vector>

#include "core/grid/grid.h"

namespace ti {

struct SampleOptions {
  int count = kGridCells;  // one a grid cell; more go round the grid again under new names
  int size = kTileSide;    // width and height
  int bits = 24;           // 1, 4, 8, 16, 24 or 32
  bool rle = false;        // RLE4 or RLE8, for 4 and 8 bits
};

// The name of sample tile `n` (0 based): a tile code whose index puts the
// first 4096 tiles in distinct cells, in an order that visits every quadrant.
std::string sample_tile_name(int n);

// Writes the tiles into `folder` (which must exist) and returns their paths
// in the order written. Throws Error like any write.
std::vector<std::string> write_sample_tiles(const std::string& folder, const SampleOptions& options);

// The bytes of sample tile `n`: the picture of the place its name gives.
std::vector<std::uint8_t> sample_tile_bytes(int n, const SampleOptions& options);

}  // namespace ti
