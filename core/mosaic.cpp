#include "core/mosaic.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/file_io.h"
#include "core/fonctions_images.h"
#include "core/image16.h"
#include "core/interrupt.h"
#include "core/job_steps.h"
#include "core/parallel.h"
#include "core/picture_file.h"
#include "core/read_ahead.h"
#include "core/tile_order.h"

namespace ti {
namespace {

// A tile whose part inside its image has more pixels than this is drawn at
// its turn straight from its file, a few rows at a time, instead of being
// converted ahead into memory of that size.
constexpr std::uint64_t kClippedAheadPixels = 2u << 20;

// A file read whole waits until the read-ahead's budget has room for it and
// for one such tile more, so that the tiles already read are converted
// ahead before more files come in; a tile waits for room to be converted
// ahead until its turn comes, and is then drawn from its file.
constexpr std::size_t kRoomForATile = kClippedAheadPixels * 2;

// How far the workers may run ahead of the run's thread, which takes each
// tile in turn and, on a busy machine, is now and then left waiting for a
// CPU while the workers go on: a tile drawn ahead holds nothing in its cell,
// so cells cost no memory. A mosaic on all 15 CPUs took 1.13 times the
// parallel floor with 8 cells a worker, 1.03 times with 32 (medians of 21
// interleaved rounds); on 7 CPUs 1.10 and 1.06 times, with 64 1.05.
constexpr int kCellsPerWorker = 32;

// One entry of a mosaic run, opened, its position read and its visible part
// converted, by a worker thread; or, when that part is large or there is no
// room to convert it ahead, left open to be drawn at its turn.
struct MosaicTile {
  PictureFile picture;
  std::int32_t quadrant = 0;
  Placement at{0, 0};
  bool at_turn = false;
  bool drawn = false;      // drawn ahead of its turn by the worker that read it
  bool shown = false;      // with at least one pixel in its image
  std::int32_t cell = -1;  // the cell of its image it lies in, if any
  ClippedTile tile;
};

using Images = ByQuadrant<std::unique_ptr<Image16>>;

// Larger than any picture's side.
constexpr std::int64_t kAnySide = std::int64_t{1} << 32;

// The files read whole and the tiles converted ahead come out of the
// read-ahead's budget, in buffers it keeps from one entry to the next. A
// worker reads its tiles into a buffer it kept itself, which stays in its
// CPU's cache, rather than into one last written on another CPU, as each
// thread of bench/parallel_floor keeps one buffer.
using FileBuffer = std::vector<std::uint8_t>;
using ReadAheadTiles = ReadAhead<MosaicTile, FileBuffer, decltype(ClippedTile::pixels)>;
using Reserve = ReadAheadTiles::Reserve;

// The ticked images are written side by side, each to a temporary file by a
// thread of its own, as many at once as the worker policy says, and put in
// place in quadrant order. Should one fail, the later ones are dropped and
// the rest are written one after the other from the failed one on, so that
// a full disk ends the run as it would have without the others.
void write_images(BatchWindow& window, Images& images, const std::shared_ptr<Folder>& save,
                  const std::string& folder) {
  struct Pending {
    std::unique_ptr<AtomicFile> file;
    bool failed = false;
    std::thread writer;
  };
  ByQuadrant<Pending> pending;
  // However this ends, no writer outlives its file.
  struct JoinAll {
    ByQuadrant<Pending>& pending;
    void operator()() {
      for (int q = 1; q <= 4; ++q)
        if (pending[q].writer.joinable()) pending[q].writer.join();
    }
    ~JoinAll() { (*this)(); }
  } join_all{pending};
  const auto file_of = [&](int q) {
    const std::string name = image_file_name(q);
    return std::make_unique<AtomicFile>(save, name, folder + name);
  };

  std::vector<int> order;  // the images to write, in quadrant order
  for (int q = 1; q <= 4; ++q)
    if (images[q]) order.push_back(q);
  const auto start = [&](int q) {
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
  };
  // At least the first is under way; each one put in place starts the next.
  const auto at_once = static_cast<std::size_t>(std::max(image_writers(static_cast<int>(order.size())), 1));
  std::size_t started = 0;
  for (; started < order.size() && started < at_once; ++started) start(order[started]);

  bool alone = false;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const int q = order[k];
    Pending& p = pending[q];
    if (p.writer.joinable()) p.writer.join();
    throw_if_interrupted();
    if (p.failed && !alone) {
      join_all();
      for (std::size_t later = k; later < order.size(); ++later) pending[order[later]].file.reset();
      alone = true;
    }
    if (alone) {
      p.file = file_of(q);
      write_image(*images[q], *p.file);
    } else if (started < order.size()) {
      start(order[started++]);
    }
    throw_if_interrupted();
    p.file->commit();
    p.file.reset();
    images[q].reset();
    window.step_progress();
  }
}

}  // namespace

void run_mosaic(const JobRequest& request, BatchWindow& window, const MosaicObserver& observer) {
  window.set_status(kStatusProgress);
  const std::string folder = request.derived_save_folder();
  // Held from the start: the images go where the folder is when they are written.
  const auto save = std::make_shared<Folder>(folder);
  save->hold();

  // Every image is made before the first tile is read, so a shortage of
  // memory ends the run before anything else happens.
  Images images;
  std::vector<Image16*> made;
  for (int q = 1; q <= 4; ++q)
    if (request.quadrant_ticked(q)) {
      images[q] = std::make_unique<Image16>(kImageSide, kImageSide, Image16::Unfilled{});
      made.push_back(images[q].get());
    }
  fill_white(made);

  const std::vector<std::string>& entries = request.entries;
  const int count = request.entry_count();
  const char separator = request.separator;
  window.set_progress_max(count);
  // Opens entry i, reads its position and draws the part of it that lands
  // in a ticked image when `order` lets it go ahead; otherwise keeps that
  // part converted, or leaves it to be drawn at its turn.
  const auto load_and_place = [&](int i, MosaicTile& t, const Reserve& reserve, TileOrder* order) {
    const std::string& entry = entries[static_cast<std::size_t>(i)];
    // A file read whole counts from when its size is known, before it is read.
    t.picture.open(entry, PictureFile::kWholeFileLimit, [&reserve](std::uint64_t size, FileBuffer* whole) {
      if (whole) reserve.buffer(*whole, size, kRoomForATile);
    });
    std::int32_t X = 0, Z = 0;
    extraire_coordonnees(entry, X, Z, separator);
    t.quadrant = numero_image(X, Z);
    t.cell = -1;
    TileArea area;  // the part of its image the tile covers
    if (in_grid(t.quadrant) && images[t.quadrant]) {
      t.at = place_tile(t.quadrant, X, Z);
      t.cell = image_cell(t.at);
      if (!t.picture.empty()) area = placed_area(t.quadrant, t.at, t.picture.width(), t.picture.height());
      t.shown = !area.empty();
    }
    // A file read piece by piece is drawn at its turn, by the run's thread.
    if (order && order->claim(i, area, t.picture.in_memory())) {
      // Ahead of its turn: nothing before it that is not yet drawn comes near.
      if (t.shown) draw(*images[t.quadrant], t.picture, t.at.x, t.at.y);
      t.drawn = true;
      order->drawn(i);
    } else if (t.shown) {
      const std::uint64_t pixels = area.pixels();
      if (t.picture.in_memory() && pixels <= kClippedAheadPixels &&
          reserve.buffer_ahead(t.tile.pixels, pixels))
        clip_tile(t.picture, t.at.x, t.at.y, kImageSide, kImageSide, t.tile);
      else
        t.at_turn = true;
    }
  };
  // The same, with the file's buffer kept for later entries when a worker
  // prepares it (`order` given).
  const auto prepare = [&](int i, MosaicTile& t, const Reserve& reserve, TileOrder* order) {
    t.at_turn = t.drawn = t.shown = false;
    t.tile.width = t.tile.height = 0;
    t.tile.pixels.clear();
    // However the entry ends, the file's buffer is kept, unless the tile
    // keeps its file for its turn.
    const auto let_go = [&] {
      t.picture.close();
      if (order) {
        FileBuffer whole;
        t.picture.swap_buffer(whole);
        reserve.keep(std::move(whole));
      }
      t.picture.release();
    };
    try {
      load_and_place(i, t, reserve, order);
    } catch (...) {
      let_go();
      throw;
    }
    if (!t.at_turn) let_go();
  };
  ByQuadrant<MosaicCells> cells;
  // Draws what a tile left for its turn; its buffers go back to `ahead`
  // when it comes from there.
  const auto draw_prepared = [&](MosaicTile& t, ReadAheadTiles* ahead) {
    if (t.shown && !t.drawn) {
      Image16& image = *images[t.quadrant];
      if (t.at_turn)
        draw(image, t.picture, t.at.x, t.at.y);
      else
        draw(image, t.tile);
    }
    if (t.cell >= 0 && t.shown) cells[t.quadrant][static_cast<std::size_t>(t.cell)] = true;
    if (t.at_turn) {
      // Drawn from its file: the file's buffer is kept, the rest let go.
      t.at_turn = false;
      if (ahead) {
        FileBuffer whole;
        t.picture.swap_buffer(whole);
        ahead->keep(std::move(whole));
      }
      t.picture = PictureFile();
    }
    if (ahead) ahead->keep(std::move(t.tile.pixels));
  };

  int i = 0;
  {
    // Nothing is written before the last entry is drawn, so every tile can
    // be read ahead of its turn, and drawn then too where it overlaps no
    // earlier tile still to be drawn; overlapping tiles are drawn in list
    // order. Any failure ends the work ahead, and from the entry that failed
    // on every entry is done again at its turn with the workers' memory
    // given back, as one tile after the other would have done it: the later
    // tiles already drawn are drawn again over whatever comes before them.
    // A tile reaches right and down from its place, which its name gives.
    TileOrder order([&](int index) -> std::optional<TileArea> {
      std::int32_t X = 0, Z = 0;
      try {
        extraire_coordonnees(entries[static_cast<std::size_t>(index)], X, Z, separator);
      } catch (...) {
        return std::nullopt;  // it fails when read: until then, it may reach anything
      }
      const std::int32_t quadrant = numero_image(X, Z);
      if (!in_grid(quadrant) || !images[quadrant]) return TileArea{};
      return placed_area(quadrant, place_tile(quadrant, X, Z), kAnySide, kAnySide);
    });
    ReadAheadTiles ahead(
        count, mosaic_workers(), kReadAheadBudget,
        [&](int index, MosaicTile& t, const Reserve& reserve) {
          try {
            prepare(index, t, reserve, &order);
          } catch (...) {
            order.failed(index);
            throw;
          }
        },
        {}, [](const MosaicTile& t) { return t.picture.memory() + t.tile.pixels.capacity() * 2; },
        kCellsPerWorker);
    // However the loop ends, no worker waits on the order while the work
    // ahead is stopped.
    struct StopOrder {
      TileOrder& order;
      ~StopOrder() { order.stop(); }
    } stop_order{order};
    for (; i < count; ++i) {
      throw_if_interrupted();
      MosaicTile* t = nullptr;
      try {
        t = &ahead.take(i);
      } catch (...) {
        break;
      }
      draw_prepared(*t, &ahead);
      if (!t->drawn) order.drawn(i);
      window.step_progress();
    }
  }
  if (i < count) {
    MosaicTile t;
    for (; i < count; ++i) {
      throw_if_interrupted();
      prepare(i, t, Reserve(), nullptr);
      draw_prepared(t, nullptr);
      window.step_progress();
    }
  }
  throw_if_interrupted();

  window.set_progress_max(0);
  window.set_status(kStatusSaving);
  for (int q = 1; q <= 4; ++q)
    if (request.quadrant_ticked(q)) window.set_progress_max(window.progress_max() + 1);
  window.repaint_status();
  if (observer)
    for (int q = 1; q <= 4; ++q)
      if (images[q]) observer(q, *images[q], cells[q]);
  write_images(window, images, save, folder);

  window.show_message(kDoneMessage);
  window.set_progress_max(0);
  window.set_status(kStatusProgress);
}

}  // namespace ti
