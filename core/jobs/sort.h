#pragma once
// "trier les fichiers" and "renommer fichier": the tiles of the ticked
// quadrants written again into the quadrant folders image1 to image4 of the
// save folder, under their own name or with their position in front.
#include <cstdint>
#include <string>

#include "core/jobs/job.h"

namespace ti {

enum class TargetName {
  Bare,          // "trier les fichiers": the tile's own name
  WithPosition,  // "renommer fichier": X_Z_ then the tile's own name
};

struct SortRequest : JobRequest {
  TargetName naming = TargetName::Bare;
};

void run_sort(const SortRequest& request, JobView& view);

// The name `entry`, whose name reads as (X, Z), is written under in its
// quadrant folder.
std::string sort_target_name(const SortRequest& request, const std::string& entry, std::int32_t X,
                             std::int32_t Z);

}  // namespace ti
