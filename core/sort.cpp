#include "core/sort.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/fonctions_images.h"
#include "core/grid.h"
#include "core/interrupt.h"
#include "core/job_steps.h"
#include "core/messages.h"
#include "core/parallel.h"
#include "core/picture_file.h"
#include "core/read_ahead.h"

namespace ti {
namespace {

// The file name a tile is written under: after the last separator of the
// entry. Where "\" separates, "/" does too for the system, so either ends the
// folders and nothing can lead the file out of its quadrant folder.
std::string target_bare_name(const std::string& entry, char separator) {
  const std::string bare = bare_name(entry, separator);
  return separator == '\\' ? bare_name(bare, '/') : bare;
}

// One entry of a sorting run, opened, its position read and its file
// written beside its target by a worker thread, ready to be put in place at
// its turn; or left to the run when reading it early could see a file that
// an earlier entry of the same run is about to write.
struct SortTile {
  bool deferred = false;
  PictureFile picture;
  std::unique_ptr<AtomicFile> file;  // none when the tile is not written
};

// Whether an entry may be read before the entries ahead of it are written:
// not when it is a link, nor when it lies in a folder the run writes into,
// however that folder is named (letter case, short names, links, mounts).
// The answer for a folder is kept, since most entries share one.
class EarlyReads {
 public:
  explicit EarlyReads(std::vector<std::filesystem::path> written) : written_(std::move(written)) {}

  bool allowed(const std::string& entry) {
    namespace fs = std::filesystem;
    const fs::path path = fs_path(entry);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status) || fs::is_symlink(status)) return false;
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    {
      std::lock_guard lock(mutex_);
      if (const auto known = folders_.find(folder); known != folders_.end()) return known->second;
    }
    const bool apart = std::none_of(written_.begin(), written_.end(), [&](const fs::path& written) {
      std::error_code same_ec;
      return fs::equivalent(folder, written, same_ec) || same_ec;
    });
    std::lock_guard lock(mutex_);
    folders_.emplace(folder, apart);
    return apart;
  }

 private:
  const std::vector<std::filesystem::path> written_;
  std::mutex mutex_;
  std::map<std::filesystem::path, bool> folders_;
};

// Writes what saving the tile writes into `file`, a piece at a time, and
// lets go of the tile's file before the target can replace it.
void write_tile(PictureFile& picture, AtomicFile& file) {
  file.begin(picture.saved_size());
  picture.save([&file](std::span<const std::uint8_t> bytes) {
    throw_if_interrupted();
    file.append(bytes);
  });
  file.finish();
  picture.close();
}

}  // namespace

void run_sort(const SortRequest& request, BatchWindow& window) {
  window.set_status(kStatusProgress);
  const std::string folder = request.derived_save_folder();
  const char separator = request.separator;
  const TargetName naming = request.naming;
  const auto ticked = [&request](int q) { return request.quadrant_ticked(q); };

  // A folder that cannot be made shows when its first tile is written; why
  // it could not be made goes with that failure.
  ByQuadrant<std::string> not_made;
  for (int q = 1; q <= 4; ++q) {
    const std::string path = folder + quadrant_name(q);
    std::string reason;
    if (ticked(q) && !folder_exists(path) && !create_folder(path, &reason))
      not_made[q] = quadrant_folder_not_made(path, reason);
  }

  // The quadrant folders are held through the save folder from now on, so
  // that every tile goes where they are, even if they are moved meanwhile.
  const auto save = std::make_shared<Folder>(folder);
  save->hold();
  ByQuadrant<std::shared_ptr<Folder>> quadrant_folders;
  for (int q = 1; q <= 4; ++q) {
    if (!ticked(q)) continue;
    quadrant_folders[q] = std::make_shared<Folder>(save, quadrant_name(q), folder + quadrant_name(q));
    quadrant_folders[q]->hold();
  }

  std::vector<std::filesystem::path> written_folders;
  for (int q = 1; q <= 4; ++q)
    if (ticked(q) && folder_exists(folder + quadrant_name(q)))
      written_folders.push_back(fs_path(folder + quadrant_name(q)));
  EarlyReads early_reads(std::move(written_folders));

  // Where an entry goes, or nothing when its quadrant is not ticked.
  const auto target_of = [&](const std::string& entry, std::int32_t X,
                             std::int32_t Z) -> std::unique_ptr<AtomicFile> {
    const std::int32_t q = numero_image(X, Z);
    if (!in_grid(q) || !ticked(q)) return nullptr;
    std::string name =
        naming == TargetName::WithPosition ? std::to_string(X) + "_" + std::to_string(Z) + "_" : "";
    name += target_bare_name(entry, separator);
    std::string path = folder + quadrant_name(q) + separator + name;
    return std::make_unique<AtomicFile>(quadrant_folders[q], std::move(name), std::move(path));
  };

  const std::vector<std::string>& entries = request.entries;
  const int count = request.entry_count();
  window.set_progress_max(count);

  PictureFile working;
  // One entry done the plain way, at its turn.
  const auto sort_entry = [&](int i) {
    const std::string& entry = entries[static_cast<std::size_t>(i)];
    working.open(entry);
    std::int32_t X = 0, Z = 0;
    extraire_coordonnees(entry, X, Z, separator);
    if (const auto file = target_of(entry, X, Z)) {
      try {
        write_tile(working, *file);
        file->commit();
      } catch (const Interrupted&) {
        throw;
      } catch (const Error& e) {
        const std::string& cause = not_made[numero_image(X, Z)];
        if (cause.empty()) throw;
        throw CausedError(e, cause);
      }
    }
    working.close();
    working.release();
  };

  int i = 0;
  {
    ReadAhead<SortTile> ahead(
        count, read_ahead_workers(), kReadAheadBudget,
        [&](int index, SortTile& t, const ReadAhead<SortTile>::Reserve&) {
          const std::string& entry = entries[static_cast<std::size_t>(index)];
          t.file.reset();
          t.deferred = !early_reads.allowed(entry);
          if (t.deferred) return;
          t.picture.open(entry);
          std::int32_t X = 0, Z = 0;
          extraire_coordonnees(entry, X, Z, separator);
          if ((t.file = target_of(entry, X, Z))) write_tile(t.picture, *t.file);
          t.picture.close();
          t.picture.release();
        },
        [&](int index) { return entry_size_estimate(entries[static_cast<std::size_t>(index)]); },
        [](const SortTile& t) { return t.picture.memory(); });
    // Any failure ends the work ahead, and its entry is done again the plain
    // way once every file the workers wrote beyond it is dropped: the run
    // then fails, or goes on, exactly as it would one entry after the other.
    for (; i < count; ++i) {
      throw_if_interrupted();
      try {
        SortTile& t = ahead.take(i);
        if (t.deferred) {
          sort_entry(i);
        } else if (t.file) {
          t.file->commit();
          t.file.reset();
        }
      } catch (const Interrupted&) {
        throw;
      } catch (...) {
        break;
      }
      window.step_progress();
    }
  }
  for (; i < count; ++i) {
    throw_if_interrupted();
    sort_entry(i);
    window.step_progress();
  }
  working = PictureFile();

  window.show_message(kDoneMessage);
  window.set_progress_max(0);
}

}  // namespace ti
