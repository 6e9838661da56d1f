#pragma once
// The overview a mosaic run writes (--overview FILE). Its folder is held
// from before the run, as the save folder is, so that the picture goes
// where that folder is when it is written, even if it was moved meanwhile.
#include <memory>
#include <string>

#include "core/jobs/mosaic.h"
#include "core/jobs/overview.h"

namespace ti {
class Folder;
}

namespace cli {

class OverviewFile {
 public:
  // `sync`: flushed to the disk, with its folder, before it has its name.
  explicit OverviewFile(std::string path, bool sync = false);

  // Takes each band of each image as the mosaic finishes drawing it.
  ti::MosaicObserver observer();
  // Writes the picture; throws ti::Error as any write does.
  void save() const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::shared_ptr<ti::Folder> folder_;
  std::string name_;
  ti::Overview overview_;
};

}  // namespace cli
