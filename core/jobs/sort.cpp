#include "core/jobs/sort.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/bmp/picture_file.h"
#include "core/files/file_io.h"
#include "core/grid/grid.h"
#include "core/jobs/entry_pipeline.h"
#include "core/jobs/interrupt.h"
#include "core/messages.h"
#include "core/parallel/parallel.h"
#include "core/parallel/read_ahead.h"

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

// One run of a sort, step by step: the quadrant folders made and held,
// the entries written with the workers ahead and, after a failure, one
// after the other.
class SortRun {
 public:
  SortRun(const SortRequest& request, JobView& view) : request_(request), view_(view) {}

  void run();

 private:
  class WrittenAhead;
  const std::string& entry(int i) const { return request_.entries[static_cast<std::size_t>(i)]; }
  bool ticked(int quadrant) const { return request_.quadrant_ticked(quadrant); }
  std::string quadrant_path(int quadrant) const { return folder_ + quadrant_name(quadrant); }
  void make_quadrant_folders();
  void hold_folders();
  std::vector<std::filesystem::path> folders_written() const;
  std::unique_ptr<AtomicFile> target_of(const std::string& entry, const EntryPlace& place) const;
  void write_ahead(int i, SortTile& t);
  void take_turn(int i, SortTile& t);
  void sort_entry(int i);

  const SortRequest& request_;
  JobView& view_;
  std::string folder_;
  ByQuadrant<std::optional<Error>> not_made_;  // why a ticked quadrant's folder could not be made
  bool made_folders_ = false;
  std::shared_ptr<Folder> save_;
  ByQuadrant<std::shared_ptr<Folder>> quadrant_folders_;
  std::optional<EarlyReads> early_reads_;
  PictureFile working_;  // the entry done the plain way
};

// The entries written beside their targets ahead of their turns, each put
// in place at its turn. Dropped, it drops every file written beyond the
// entry the run is at, so that the run then fails, or goes on, exactly as
// it would one entry after the other.
class SortRun::WrittenAhead final : public EntriesAhead {
 public:
  WrittenAhead(SortRun& run, int count)
      : run_(run),
        ahead_(
            count, read_ahead_workers(), kReadAheadBudget,
            [this](int index, SortTile& t) { run_.write_ahead(index, t); },
            [this](int index) { return entry_size_estimate(run_.entry(index)); },
            [](const SortTile& t) { return t.picture.memory(); }) {}

  bool take_turn(int index) override {
    run_.take_turn(index, ahead_.take(index));
    return true;
  }

 private:
  SortRun& run_;
  ReadAhead<SortTile> ahead_;
};

void SortRun::run() {
  view_.set_status(kStatusProgress);
  folder_ = request_.derived_save_folder();
  make_quadrant_folders();
  hold_folders();
  early_reads_.emplace(folders_written());
  const int count = request_.entry_count();
  view_.set_progress_max(count);
  go_through_entries(
      count, view_, [this, count] { return std::make_unique<WrittenAhead>(*this, count); },
      [this](int i) { sort_entry(i); });
  working_ = PictureFile();
  for (int q = 1; q <= 4; ++q)
    if (quadrant_folders_[q]) quadrant_folders_[q]->flush_put_in_place();
  view_.report(JobEvent::done());
  view_.show_message(kDoneMessage);
  view_.set_progress_max(0);
}

// A folder that cannot be made shows when its first tile is written; why
// it could not be made goes with that failure.
void SortRun::make_quadrant_folders() {
  for (int q = 1; q <= 4; ++q) {
    const std::string path = quadrant_path(q);
    std::string reason;
    if (!ticked(q) || folder_exists(path)) continue;
    if (create_folder(path, &reason))
      made_folders_ = true;
    else
      not_made_[q] = quadrant_folder_not_made(path, reason);
  }
}

// The quadrant folders are held through the save folder from now on, so
// that every tile goes where they are, even if they are moved meanwhile.
void SortRun::hold_folders() {
  save_ = std::make_shared<Folder>(folder_);
  save_->hold();
  // The quadrant folders just made, on the disk before their first tile.
  if (request_.sync && made_folders_) save_->flush(folder_);
  for (int q = 1; q <= 4; ++q) {
    if (!ticked(q)) continue;
    quadrant_folders_[q] = std::make_shared<Folder>(save_, quadrant_name(q), quadrant_path(q));
    quadrant_folders_[q]->hold();
    quadrant_folders_[q]->flush_writes(request_.sync, /*folder_later=*/true);
  }
}

std::vector<std::filesystem::path> SortRun::folders_written() const {
  std::vector<std::filesystem::path> written;
  for (int q = 1; q <= 4; ++q)
    if (ticked(q) && folder_exists(quadrant_path(q))) written.push_back(fs_path(quadrant_path(q)));
  return written;
}

// Where an entry goes, or nothing when its quadrant is not ticked.
std::unique_ptr<AtomicFile> SortRun::target_of(const std::string& entry, const EntryPlace& place) const {
  const std::int32_t q = place.quadrant;
  if (!in_grid(q) || !ticked(q)) return nullptr;
  std::string name = sort_target_name(request_, entry, place.X, place.Z);
  std::string path = quadrant_path(q) + request_.separator + name;
  return std::make_unique<AtomicFile>(quadrant_folders_[q], std::move(name), std::move(path));
}

// On a worker: the entry's file written beside its target, unless it must
// wait for its turn to be read.
void SortRun::write_ahead(int i, SortTile& t) {
  t.file.reset();
  t.deferred = !early_reads_->allowed(entry(i));
  if (t.deferred) return;
  const EntryPlace place = open_entry(t.picture, entry(i), request_.separator);
  if ((t.file = target_of(entry(i), place))) write_tile(t.picture, *t.file);
  t.picture.close();
  t.picture.release();
}

void SortRun::take_turn(int i, SortTile& t) {
  if (t.deferred) {
    sort_entry(i);
  } else if (t.file) {
    t.file->commit();
    t.file.reset();
  }
}

// One entry done the plain way, at its turn.
void SortRun::sort_entry(int i) {
  const EntryPlace place = open_entry(working_, entry(i), request_.separator);
  if (const auto file = target_of(entry(i), place)) {
    try {
      write_tile(working_, *file);
      file->commit();
    } catch (const Interrupted&) {
      throw;
    } catch (const Error& e) {
      const std::optional<Error>& cause = not_made_[place.quadrant];
      if (!cause) throw;
      throw Error(e, *cause, e.subject());
    }
  }
  working_.close();
  working_.release();
}

}  // namespace

void run_sort(const SortRequest& request, JobView& view) {
  reporting_stops(view, [&] { SortRun(request, view).run(); });
}

std::string sort_target_name(const SortRequest& request, const std::string& entry, std::int32_t X,
                             std::int32_t Z) {
  std::string name =
      request.naming == TargetName::WithPosition ? std::to_string(X) + "_" + std::to_string(Z) + "_" : "";
  return name += target_bare_name(entry, request.separator);
}

}  // namespace ti
