#pragma once
// "trier les fichiers" and "renommer fichier": the tiles of the ticked
// quadrants written again into the quadrant folders image1 to image4 of the
// save folder, under their own name or with their position in front.
#include "core/jobs/job.h"

namespace ti {

enum class TargetName {
  Bare,          // "trier les fichiers": the tile's own name
  WithPosition,  // "renommer fichier": X_Z_ then the tile's own name
};

struct SortRequest : JobRequest {
  TargetName naming = TargetName::Bare;
};

void run_sort(const SortRequest& request, BatchWindow& window);

}  // namespace ti
