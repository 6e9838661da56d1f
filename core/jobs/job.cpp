/*
 * Works out where a request's images go; a stored save folder error is rethrown first, so
 * image_paths throws it too, even with no quadrant ticked.
 */
#include "core/jobs/job.h"

namespace ti {

std::string JobRequest::derived_save_folder() const {
  if (save_folder_error) std::rethrow_exception(save_folder_error);
  return save_folder_as_given ? save_folder + separator : ti::save_folder(save_folder, separator);
}

std::vector<std::string> JobRequest::image_paths() const {
  std::vector<std::string> paths;
  const std::string folder = derived_save_folder();
  for (int q = 1; q <= 4; ++q)
    if (quadrant_ticked(q)) paths.push_back(folder + image_file_name(q));
  return paths;
}

}  // namespace ti
