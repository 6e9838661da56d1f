#include "core/operations.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/bitmap.h"
#include "core/file_io.h"
#include "core/fonctions_images.h"
#include "core/image16.h"
#include "core/interrupt.h"
#include "core/read_ahead.h"

namespace ti {
namespace {

constexpr std::int32_t kTilesPerSide = (kImageSide - kMargin) / kTileSide;

// Memory the tiles read ahead may hold at once, beside the one the run is at.
constexpr std::size_t kReadAheadBudget = 16u << 20;

// A tile whose part inside its image has more pixels than this is drawn at
// its turn straight from its file, a few rows at a time, instead of being
// converted ahead into memory of that size.
constexpr std::uint64_t kClippedAheadPixels = 2u << 20;

bool in_grid(std::int32_t quadrant) { return quadrant >= 1 && quadrant <= 4; }

std::string quadrant_name(int quadrant) { return "image" + std::to_string(quadrant); }

// The file name a tile is written under: after the last separator of the
// entry. Where "\" separates, "/" does too for the system, so either ends the
// folders and nothing can lead the file out of its quadrant folder.
std::string target_bare_name(const std::string& entry, char separator) {
  const std::string bare = bare_name(entry, separator);
  return separator == '\\' ? bare_name(bare, '/') : bare;
}

// A stat, not a read: the tile itself is read once, by its load.
std::size_t file_size_or_zero(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(fs_path(path), ec);
  return ec ? 0 : static_cast<std::size_t>(size);
}

std::vector<std::string> list_entries(const BatchWindow& window, int count) {
  std::vector<std::string> entries;
  entries.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) entries.push_back(window.entry(i));
  return entries;
}

// A cell of the work ahead keeps a small tile's memory for the next one and
// gives a large one's back.
constexpr std::size_t kKeptCapacity = 1u << 20;

// One entry of a mosaic run, opened, its position read and its visible part
// converted, by a worker thread; or, when that part is large, left open to
// be drawn at its turn.
struct MosaicTile {
  PictureFile picture;
  std::int32_t quadrant = 0;
  Placement at{0, 0};
  bool at_turn = false;
  std::int32_t cell = -1;  // the cell of its image it lies in, if any
  ClippedTile tile;
};

// The ticked images are written side by side, each to a temporary file, and
// put in place in quadrant order. Should one fail, the later ones are
// dropped and the rest are written one after the other from the failed one
// on, so that a full disk ends the run as it would have without the others.
void write_images(BatchWindow& window, std::array<std::unique_ptr<Image16>, 5>& images,
                  const std::shared_ptr<Folder>& save, const std::string& folder) {
  struct Pending {
    std::unique_ptr<AtomicFile> file;
    bool failed = false;
    std::thread writer;
  };
  std::array<Pending, 5> pending;
  // However this ends, no writer outlives its file.
  struct JoinAll {
    std::array<Pending, 5>& pending;
    void operator()() {
      for (auto& p : pending)
        if (p.writer.joinable()) p.writer.join();
    }
    ~JoinAll() { (*this)(); }
  } join_all{pending};
  const auto file_of = [&](int q) {
    const std::string name = quadrant_name(q) + ".bmp";
    return std::make_unique<AtomicFile>(save, name, folder + name);
  };

  for (int q = 1; q <= 4; ++q) {
    if (!window.quadrant_ticked(q) || !images[q]) continue;
    Pending& p = pending[q];
    p.file = file_of(q);
    const Image16& image = *images[q];
    try {
      p.writer = std::thread([&p, &image] {
        try {
          write_image(image, *p.file);
        } catch (...) {
          p.failed = true;
        }
      });
    } catch (const std::system_error&) {
      p.failed = true;  // written below, alone
    }
  }

  bool alone = false;
  for (int q = 1; q <= 4; ++q) {
    if (!window.quadrant_ticked(q) || !images[q]) continue;
    Pending& p = pending[q];
    if (p.writer.joinable()) p.writer.join();
    throw_if_interrupted();
    if (p.failed && !alone) {
      join_all();
      for (int later = q; later <= 4; ++later) pending[later].file.reset();
      alone = true;
    }
    if (alone) {
      p.file = file_of(q);
      write_image(*images[q], *p.file);
    }
    throw_if_interrupted();
    p.file->commit();
    p.file.reset();
    images[q].reset();
    window.step_progress();
  }
}

}  // namespace

Placement place_tile(std::int32_t quadrant, std::int32_t X, std::int32_t Z) {
  const std::int64_t S = kImageSide, T = kTileSide, M = kMargin, N = kTilesPerSide;
  const bool right = quadrant == 2 || quadrant == 4;
  const bool top = quadrant == 1 || quadrant == 2;
  const std::int64_t x = (right ? X - N : std::int64_t{X}) * T;
  const std::int64_t y = S - ((top ? Z + 1 - N : Z + std::int64_t{1}) * T + M);
  return {x, y};
}

void run_mosaic(BatchWindow& window, char separator, const MosaicObserver& observer) {
  window.set_status(kStatusProgress);
  const std::string folder = save_folder(window.selected_save_folder(), separator);
  // Held from the start: the images go where the folder is when they are written.
  const auto save = std::make_shared<Folder>(folder);
  save->hold();

  // Every image is made before the first tile is read, so a shortage of
  // memory ends the run before anything else happens.
  std::array<std::unique_ptr<Image16>, 5> images;
  for (int q = 1; q <= 4; ++q)
    if (window.quadrant_ticked(q)) images[q] = std::make_unique<Image16>(kImageSide, kImageSide);

  const int count = window.entry_count();
  window.set_progress_max(count);
  const std::vector<std::string> entries = list_entries(window, count);
  // Opens entry i, reads its position and keeps the part of it that lands
  // in a ticked image, converted; a large part is left to be drawn at its turn.
  const auto prepare = [&](int i, MosaicTile& t, const ReadAhead<MosaicTile>::Reserve& reserve) {
    const std::string& entry = entries[static_cast<std::size_t>(i)];
    t.at_turn = false;
    t.tile.width = t.tile.height = 0;
    t.tile.pixels.clear();
    t.picture.open(entry);
    std::int32_t X = 0, Z = 0;
    extraire_coordonnees(entry, X, Z, separator);
    t.quadrant = numero_image(X, Z);
    t.cell = -1;
    if (in_grid(t.quadrant) && images[t.quadrant]) {
      t.at = place_tile(t.quadrant, X, Z);
      const std::int64_t cells_end = std::int64_t{kTilesPerSide} * kTileSide;
      if (t.at.y >= 0 && t.at.y < cells_end)
        t.cell = static_cast<std::int32_t>(t.at.y / kTileSide * kTilesPerSide + t.at.x / kTileSide);
      const std::uint64_t pixels = clipped_pixels(t.picture, t.at.x, t.at.y, kImageSide, kImageSide);
      if (t.picture.in_memory() && pixels <= kClippedAheadPixels) {
        reserve(static_cast<std::size_t>(pixels * 2));
        clip_tile(t.picture, t.at.x, t.at.y, kImageSide, kImageSide, t.tile);
      } else {
        t.at_turn = pixels > 0;
      }
    }
    if (!t.at_turn) {
      t.picture.close();
      t.picture.release();
    }
  };
  std::array<MosaicCells, 5> cells{};
  const auto draw_prepared = [&](MosaicTile& t) {
    if (in_grid(t.quadrant) && window.quadrant_ticked(t.quadrant) && images[t.quadrant]) {
      const bool shown = t.at_turn || (t.tile.width > 0 && t.tile.height > 0);
      if (t.at_turn)
        draw(*images[t.quadrant], t.picture, t.at.x, t.at.y);
      else
        draw(*images[t.quadrant], t.tile);
      if (t.cell >= 0 && shown) cells[t.quadrant][static_cast<std::size_t>(t.cell)] = true;
    }
    if (t.at_turn) {
      t.at_turn = false;
      t.picture.close();
      t.picture.release();
    }
    if (t.tile.pixels.capacity() > kKeptCapacity) t.tile.pixels = {};
  };

  int i = 0;
  {
    // Nothing is written before the last entry is drawn, so every tile can
    // be read ahead of its turn; the tiles are drawn in list order. Any
    // failure ends the work ahead, and the entry is done again at its turn
    // with the workers' memory given back, as one tile after the other
    // would have done it.
    ReadAhead<MosaicTile> ahead(
        count, read_ahead_workers(), kReadAheadBudget, prepare,
        [&](int index) { return file_size_or_zero(entries[static_cast<std::size_t>(index)]); },
        [](const MosaicTile& t) { return t.picture.memory() + t.tile.pixels.capacity() * 2; });
    for (; i < count; ++i) {
      throw_if_interrupted();
      MosaicTile* t = nullptr;
      try {
        t = &ahead.take(i);
      } catch (...) {
        break;
      }
      draw_prepared(*t);
      window.step_progress();
    }
  }
  if (i < count) {
    MosaicTile t;
    for (; i < count; ++i) {
      throw_if_interrupted();
      prepare(i, t, [](std::size_t) {});
      draw_prepared(t);
      window.step_progress();
    }
  }
  throw_if_interrupted();

  window.set_progress_max(0);
  window.set_status(kStatusSaving);
  for (int q = 1; q <= 4; ++q)
    if (window.quadrant_ticked(q)) window.set_progress_max(window.progress_max() + 1);
  window.repaint_status();
  if (observer)
    for (int q = 1; q <= 4; ++q)
      if (window.quadrant_ticked(q) && images[q]) observer(q, *images[q], cells[q]);
  write_images(window, images, save, folder);

  window.show_message(kDoneMessage);
  window.set_progress_max(0);
  window.set_status(kStatusProgress);
}

namespace {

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

void run_sort(BatchWindow& window, TargetName naming, char separator) {
  window.set_status(kStatusProgress);
  const std::string folder = save_folder(window.selected_save_folder(), separator);

  for (int q = 1; q <= 4; ++q) {
    const std::string path = folder + quadrant_name(q);
    // A folder that cannot be made shows when its first tile is written.
    if (window.quadrant_ticked(q) && !folder_exists(path)) create_folder(path);
  }
  bool ticked[5] = {false, false, false, false, false};
  for (int q = 1; q <= 4; ++q) ticked[q] = window.quadrant_ticked(q);

  // The quadrant folders are held through the save folder from now on, so
  // that every tile goes where they are, even if they are moved meanwhile.
  const auto save = std::make_shared<Folder>(folder);
  save->hold();
  std::array<std::shared_ptr<Folder>, 5> quadrant_folders;
  for (int q = 1; q <= 4; ++q) {
    if (!ticked[q]) continue;
    quadrant_folders[q] = std::make_shared<Folder>(save, quadrant_name(q), folder + quadrant_name(q));
    quadrant_folders[q]->hold();
  }

  std::vector<std::filesystem::path> written_folders;
  for (int q = 1; q <= 4; ++q)
    if (ticked[q] && folder_exists(folder + quadrant_name(q))) written_folders.push_back(fs_path(folder + quadrant_name(q)));
  EarlyReads early_reads(std::move(written_folders));

  // Where an entry goes, or nothing when its quadrant is not ticked.
  const auto target_of = [&](const std::string& entry, std::int32_t X, std::int32_t Z) -> std::unique_ptr<AtomicFile> {
    const std::int32_t q = numero_image(X, Z);
    if (!in_grid(q) || !ticked[q]) return nullptr;
    std::string name = naming == TargetName::WithPosition ? std::to_string(X) + "_" + std::to_string(Z) + "_" : "";
    name += target_bare_name(entry, separator);
    std::string path = folder + quadrant_name(q) + separator + name;
    return std::make_unique<AtomicFile>(quadrant_folders[q], std::move(name), std::move(path));
  };

  const int count = window.entry_count();
  window.set_progress_max(count);
  const std::vector<std::string> entries = list_entries(window, count);

  PictureFile working;
  // One entry done the plain way, at its turn.
  const auto sort_entry = [&](int i) {
    const std::string& entry = entries[static_cast<std::size_t>(i)];
    working.open(entry);
    std::int32_t X = 0, Z = 0;
    extraire_coordonnees(entry, X, Z, separator);
    if (const auto file = target_of(entry, X, Z)) {
      write_tile(working, *file);
      file->commit();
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
        [&](int index) { return file_size_or_zero(entries[static_cast<std::size_t>(index)]); },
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
