#pragma once
// "Traitement images": the tiles of the ticked quadrants pasted into their
// quadrant's image, written as image1.bmp to image4.bmp into the save folder.
// An image is painted and written a band at a time: a row of cells each, the
// last with the margin below it, so that no image is ever held whole.
#include <array>
#include <functional>

#include "core/grid/grid.h"
#include "core/jobs/job.h"

namespace ti {

class ImageBand;

// The cells of a quadrant image, row by row from the top (image_cell):
// whether a tile was drawn with its corner at the cell's corner.
using MosaicCells = std::array<bool, kQuadrantCells>;
// Sees each band of each ticked quadrant's image once its tiles are drawn,
// before the image is written in full, with the cells of the image that got
// a tile. Called on the job's threads, one call at a time, the bands in any
// order; the bands of an image made anew (a tile changed meanwhile) are seen
// again.
using MosaicObserver = std::function<void(int quadrant, const ImageBand& band, const MosaicCells& cells)>;

void run_mosaic(const JobRequest& request, JobView& view, const MosaicObserver& observer = nullptr);

}  // namespace ti
