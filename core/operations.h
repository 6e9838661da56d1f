#pragma once
// The three batch operations. They reach the window only through
// BatchWindow, which holds exactly what they read of it and report to it.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/paths.h"

namespace ti {

class BatchWindow {
 public:
  virtual ~BatchWindow() = default;

  // The file list.
  virtual int entry_count() const = 0;
  virtual std::string entry(int index) const = 0;
  // The selected folder of the save tree, as the tree gives it.
  virtual std::string selected_save_folder() const = 0;
  // Whether the box of quadrant 1 to 4 is ticked.
  virtual bool quadrant_ticked(int quadrant) const = 0;

  // The status label.
  virtual void set_status(const std::string& caption) = 0;
  virtual void repaint_status() = 0;
  // The progress bar.
  virtual void set_progress_max(int maximum) = 0;
  virtual int progress_max() const = 0;
  virtual void step_progress() = 0;
  // The modal closing message; returns when it is dismissed.
  virtual void show_message(const std::string& text) = 0;
};

inline constexpr char kStatusProgress[] = "Avancement";
inline constexpr char kStatusSaving[] = "Enregistrement...";
inline constexpr char kDoneMessage[] = "Traitement Terminé";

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

// "Traitement images": the ticked quadrants' mosaics, image1.bmp to image4.bmp.
void run_mosaic(BatchWindow& window, char separator = kPathSeparator, const MosaicObserver& observer = nullptr);

enum class TargetName {
  Bare,          // "trier les fichiers": the tile's own name
  WithPosition,  // "renommer fichier": X_Z_ then the tile's own name
};
// "trier les fichiers" and "renommer fichier": the tiles of the ticked
// quadrants written again into the folders image1 to image4.
void run_sort(BatchWindow& window, TargetName naming, char separator = kPathSeparator);

}  // namespace ti
