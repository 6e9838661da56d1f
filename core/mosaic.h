#pragma once
// "Traitement images": the tiles of the ticked quadrants pasted into their
// quadrant's image, written as image1.bmp to image4.bmp into the save folder.
#include <array>
#include <cstdint>
#include <functional>

#include "core/job.h"

namespace ti {

// The quadrant image: side, tile pitch and the white margin right and below.
inline constexpr std::int32_t kImageSide = 7696;
inline constexpr std::int32_t kTileSide = 240;
inline constexpr std::int32_t kMargin = 16;

// Where the top-left corner of tile (X, Z) goes in the image of its quadrant.
struct Placement {
  std::int64_t x;
  std::int64_t y;
};
Placement place_tile(std::int32_t quadrant, std::int32_t X, std::int32_t Z);

class Image16;

// The 32 x 32 cells of a quadrant image, row by row from the top: whether a
// tile was drawn with its corner at the cell's corner.
using MosaicCells = std::array<bool, 32 * 32>;
// Sees each ticked quadrant's image once its last tile is drawn, before it is
// written, with the cells that got a tile.
using MosaicObserver = std::function<void(int quadrant, const Image16& image, const MosaicCells& cells)>;

void run_mosaic(const JobRequest& request, BatchWindow& window, const MosaicObserver& observer = nullptr);

}  // namespace ti
