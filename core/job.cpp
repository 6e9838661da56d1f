/*
 * Works out where a job saves and how large an entry's file is.
 */
#include "core/job.h"

#include <filesystem>
#include <system_error>

#include "core/job_steps.h"

namespace ti {

std::string JobRequest::derived_save_folder() const {
  if (save_folder_error) std::rethrow_exception(save_folder_error);
  // A folder taken as given keeps its outer blanks; otherwise ti::save_folder trims it before
  // adding the separator.
  return save_folder_as_given ? save_folder + separator : ti::save_folder(save_folder, separator);
}

std::string quadrant_name(int quadrant) { return "image" + std::to_string(quadrant); }

std::size_t entry_size_estimate(const std::string& entry) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(fs_path(entry), ec);
  return ec ? 0 : static_cast<std::size_t>(size);
}

}  // namespace ti
