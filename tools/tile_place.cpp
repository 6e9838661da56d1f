/*
 * Describes in words where a tile's name puts it, from its coordinates to its quadrant, pixel and
 * cell.
 */
#include "tools/tile_place.h"

#include "core/grid/fonctions_images.h"
#include "core/grid/grid.h"
#include "tools/check_report.h"

namespace cli {

std::string place_text(const std::string& name, bool& read) {
  const ti::NameReading r = ti::read_tile_name(name);
  // Set before the early return, so the caller has it on either outcome.
  read = !r.error;
  if (r.error) return name + ": " + r.error->what() + "\n  " + r.error->cause() + "\n";
  const int quadrant = ti::numero_image(r.X, r.Z);
  std::string text = name + ": X " + std::to_string(r.X) + ", Z " + std::to_string(r.Z) + ", quadrant " +
                     std::to_string(quadrant) + " (" + quadrant_place(quadrant) + "): ";
  const ti::Placement at = ti::place_tile(quadrant, r.X, r.Z);
  const std::int32_t cell = ti::image_cell(at);
  if (cell < 0) return text + "above the grid, in no image (sort and rename still write it)\n";
  // Cells are numbered row by row: 5 across and 18 down is cell 18 * kTilesPerSide + 5.
  return text + "in " + ti::image_file_name(quadrant) + " at pixel (" + std::to_string(at.x) + ", " +
         std::to_string(at.y) + "), cell " + std::to_string(cell % ti::kTilesPerSide) + " across and " +
         std::to_string(cell / ti::kTilesPerSide) + " down\n";
}

}  // namespace cli
