/*
 * Gathers an overview from the bands a mosaic job hands its observer, then writes it into a folder
 * held since construction.
 */
#include "tools/overview_file.h"

#include <filesystem>

#include "core/files/file_io.h"
#include "core/files/paths.h"

namespace cli {

OverviewFile::OverviewFile(std::string path, bool sync) : path_(std::move(path)) {
  const std::filesystem::path p = ti::fs_path(path_);
  const std::filesystem::path folder = p.parent_path();
  // A bare file name has an empty parent, which stands for the current folder.
  folder_ = std::make_shared<ti::Folder>(folder.empty() ? std::string(".") : ti::utf8_path(folder));
  folder_->hold();
  folder_->flush_writes(sync);
  name_ = ti::utf8_path(p.filename());
}

// The callback keeps `this`: the object must stay in place while it may be called.
ti::MosaicObserver OverviewFile::observer() {
  return [this](int quadrant, const ti::ImageBand& band, const ti::MosaicCells& cells) {
    overview_.add(quadrant, band, cells);
  };
}

void OverviewFile::save() const { overview_.save(folder_, name_, path_); }

}  // namespace cli
