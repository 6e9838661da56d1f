#include "core/jobs/job.h"

namespace ti {

std::string JobRequest::derived_save_folder() const {
  if (save_folder_error) std::rethrow_exception(save_folder_error);
  return save_folder_as_given ? save_folder + separator : ti::save_folder(save_folder, separator);
}

}  // namespace ti
