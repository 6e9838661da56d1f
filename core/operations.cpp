#include "core/operations.h"

#include <array>
#include <memory>

#include "core/bitmap.h"
#include "core/file_io.h"
#include "core/fonctions_images.h"
#include "core/image16.h"

namespace ti {
namespace {

constexpr std::int32_t kTilesPerSide = (kImageSide - kMargin) / kTileSide;

bool in_grid(std::int32_t quadrant) { return quadrant >= 1 && quadrant <= 4; }

std::string quadrant_name(int quadrant) { return "image" + std::to_string(quadrant); }

// The file name a tile is written under: after the last separator of the
// entry. Where "\" separates, "/" does too for the system, so either ends the
// folders and nothing can lead the file out of its quadrant folder.
std::string target_bare_name(const std::string& entry, char separator) {
  const std::string bare = bare_name(entry, separator);
  return separator == '\\' ? bare_name(bare, '/') : bare;
}

}  // namespace

Placement place_tile(std::int32_t quadrant, std::int32_t X, std::int32_t Z) {
  const std::int64_t S = kImageSide, T = kTileSide, M = kMargin, N = kTilesPerSide;
  const bool right = quadrant == 2 || quadrant == 4;
  const bool top = quadrant == 1 || quadrant == 2;
  const std::int64_t x = (right ? X - N : std::int64_t{X}) * T;
  const std::int64_t y = S - (((top ? Z + 1 - N : Z + std::int64_t{1})) * T + M);
  return {x, y};
}

void run_mosaic(BatchWindow& window, char separator) {
  window.set_status(kStatusProgress);
  Bitmap working;
  const std::string folder = save_folder(window.selected_save_folder(), separator);

  // Every image is made before the first tile is read, so a shortage of
  // memory ends the run before anything else happens.
  std::array<std::unique_ptr<Image16>, 5> images;
  for (int q = 1; q <= 4; ++q)
    if (window.quadrant_ticked(q)) images[q] = std::make_unique<Image16>(kImageSide, kImageSide);

  const int count = window.entry_count();
  window.set_progress_max(count);
  for (int i = 0; i < count; ++i) {
    const std::string entry = window.entry(i);
    load_bitmap(entry, working);
    std::int32_t X = 0, Z = 0;
    extraire_coordonnees(entry, X, Z, separator);
    const std::int32_t q = numero_image(X, Z);
    if (in_grid(q) && window.quadrant_ticked(q) && images[q]) {
      const Placement at = place_tile(q, X, Z);
      draw(*images[q], working, at.x, at.y);
    }
    window.step_progress();
  }
  working = Bitmap();

  window.set_progress_max(0);
  window.set_status(kStatusSaving);
  for (int q = 1; q <= 4; ++q)
    if (window.quadrant_ticked(q)) window.set_progress_max(window.progress_max() + 1);
  window.repaint_status();
  for (int q = 1; q <= 4; ++q) {
    if (!window.quadrant_ticked(q) || !images[q]) continue;
    save_image(*images[q], folder + quadrant_name(q) + ".bmp");
    images[q].reset();
    window.step_progress();
  }

  window.show_message(kDoneMessage);
  window.set_progress_max(0);
  window.set_status(kStatusProgress);
}

void run_sort(BatchWindow& window, TargetName naming, char separator) {
  window.set_status(kStatusProgress);
  Bitmap working;
  const std::string folder = save_folder(window.selected_save_folder(), separator);

  for (int q = 1; q <= 4; ++q) {
    const std::string path = folder + quadrant_name(q);
    // A folder that cannot be made shows when its first tile is written.
    if (window.quadrant_ticked(q) && !folder_exists(path)) create_folder(path);
  }

  const int count = window.entry_count();
  window.set_progress_max(count);
  for (int i = 0; i < count; ++i) {
    const std::string entry = window.entry(i);
    load_bitmap(entry, working);
    std::int32_t X = 0, Z = 0;
    extraire_coordonnees(entry, X, Z, separator);
    const std::string bare = target_bare_name(entry, separator);
    const std::int32_t q = numero_image(X, Z);
    if (in_grid(q) && window.quadrant_ticked(q)) {
      std::string target = folder + quadrant_name(q) + separator;
      if (naming == TargetName::WithPosition)
        target += std::to_string(X) + "_" + std::to_string(Z) + "_";
      save_bitmap(working, target + bare);
    }
    window.step_progress();
  }
  working = Bitmap();

  window.show_message(kDoneMessage);
  window.set_progress_max(0);
}

}  // namespace ti
