#pragma once
// "Traitement images": the tiles of the ticked quadrants pasted into their
// quadrant's image, written as image1.bmp to image4.bmp into the save folder.
#include <array>
#include <functional>

#include "core/grid/grid.h"
#include "core/jobs/job.h"

namespace ti {

class Image16;

// The cells of a quadrant image, row by row from the top (image_cell):
// whether a tile was drawn with its corner at the cell's corner.
using MosaicCells = std::array<bool, kQuadrantCells>;
// Sees each ticked quadrant's image once its last tile is drawn, before it is
// written, with the cells that got a tile.
using MosaicObserver = std::function<void(int quadrant, const Image16& image, const MosaicCells& cells)>;

void run_mosaic(const JobRequest& request, BatchWindow& window, const MosaicObserver& observer = nullptr);

}  // namespace ti
