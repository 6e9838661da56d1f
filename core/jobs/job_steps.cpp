#include "core/jobs/job_steps.h"

#include <filesystem>
#include <system_error>

#include "core/files/paths.h"

namespace ti {

std::size_t entry_size_estimate(const std::string& entry) {
  // A worker asks, outside any job's step: a name that can be no file has
  // no size, and fails when its entry is loaded.
  if (!can_be_path(entry)) return 0;
  std::error_code ec;
  const auto size = std::filesystem::file_size(fs_path(entry), ec);
  return ec ? 0 : static_cast<std::size_t>(size);
}

}  // namespace ti
