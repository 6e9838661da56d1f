#include "core/jobs/mosaic.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/bmp/image16.h"
#include "core/bmp/picture_file.h"
#include "core/files/file_io.h"
#include "core/grid/fonctions_images.h"
#include "core/jobs/interrupt.h"
#include "core/jobs/job_steps.h"
#include "core/parallel/parallel.h"
#include "core/parallel/read_ahead.h"
#include "core/parallel/tile_order.h"

namespace ti {
namespace {

// A tile whose part inside its image has more pixels than this is drawn at
// its turn straight from its file, a few rows at a time, instead of being
// converted ahead into memory of that size.
constexpr std::uint64_t kClippedAheadPixels = 2u << 20;

// A file read whole waits until the read-ahead's budget has room for it and
// for one such tile more, so that the tiles already read are converted
// ahead before more files come in.
constexpr std::size_t kRoomForATile = kClippedAheadPixels * 2;

// How far the workers may run ahead of the run's thread, which takes each
// tile in turn and, on a busy machine, is now and then left waiting for a
// CPU while the workers go on: a tile drawn ahead holds nothing in its cell,
// so cells cost no memory (bench/RESULTS.md has the counts tried).
constexpr int kCellsPerWorker = 32;

// One entry of a mosaic run, opened, its position read and its visible part
// converted, by a worker thread; or, when that part is large or there is no
// room to convert it ahead, left to be drawn at its turn.
struct MosaicTile {
  PictureFile picture;
  std::int32_t quadrant = 0;
  Placement at{0, 0};
  TileArea area;  // the part of its image it covers
  bool at_turn = false;
  bool reopen = false;     // drawn at its turn from its file, which it let go of meanwhile
  bool drawn = false;      // drawn ahead of its turn by the worker that read it
  bool shown = false;      // with at least one pixel in its image
  std::int32_t cell = -1;  // the cell of its image it lies in, if any
  ClippedTile tile;
};

using Images = ByQuadrant<std::unique_ptr<Image16>>;

// Larger than any picture's side.
constexpr std::int64_t kAnySide = std::int64_t{1} << 32;

// The files read whole and the tiles converted ahead are held in buffers of
// the read-ahead's, which counts and keeps them (read_ahead.h).
using FileBuffer = std::vector<std::uint8_t>;
using ReadAheadTiles = ReadAhead<MosaicTile, FileBuffer, decltype(ClippedTile::pixels)>;
using Reserve = ReadAheadTiles::Reserve;

std::size_t held_bytes(const MosaicTile& t) { return t.picture.memory() + t.tile.pixels.capacity() * 2; }

// However the work ahead stops, no worker is left waiting on the order.
struct StopOrder {
  TileOrder& order;
  ~StopOrder() { order.stop(); }
};

// The ticked images are written side by side, each to a temporary file by a
// thread of its own, as many at once as the worker policy says, and put in
// place in quadrant order. Should one fail, the later ones are dropped and
// the rest are written one after the other from the failed one on, so that
// a full disk ends the run as it would have without the others.
class ImageWriters {
 public:
  ImageWriters(Images& images, std::shared_ptr<Folder> save, std::string folder);
  // However this ends, no writer outlives its file.
  ~ImageWriters() { join_all(); }
  ImageWriters(const ImageWriters&) = delete;
  ImageWriters& operator=(const ImageWriters&) = delete;

  // Writes every image and puts each in place, a step of the bar each.
  void write(BatchWindow& window);

 private:
  struct Pending {
    std::unique_ptr<AtomicFile> file;
    bool failed = false;
    std::thread writer;
  };
  std::unique_ptr<AtomicFile> file_of(int quadrant) const;
  void start(int quadrant);
  void put_in_place(std::size_t k);
  void go_on_alone_from(std::size_t k);
  void join_all();

  Images& images_;
  const std::shared_ptr<Folder> save_;
  const std::string folder_;
  std::vector<int> order_;  // the images to write, in quadrant order
  ByQuadrant<Pending> pending_;
  std::size_t started_ = 0;
  bool alone_ = false;
};

ImageWriters::ImageWriters(Images& images, std::shared_ptr<Folder> save, std::string folder)
    : images_(images), save_(std::move(save)), folder_(std::move(folder)) {
  for (int q = 1; q <= 4; ++q)
    if (images_[q]) order_.push_back(q);
}

std::unique_ptr<AtomicFile> ImageWriters::file_of(int quadrant) const {
  const std::string name = image_file_name(quadrant);
  return std::make_unique<AtomicFile>(save_, name, folder_ + name);
}

void ImageWriters::start(int quadrant) {
  Pending& p = pending_[quadrant];
  p.file = file_of(quadrant);
  const Image16& image = *images_[quadrant];
  try {
    p.writer = std::thread([&p, &image] {
      try {
        write_image(image, *p.file);
      } catch (...) {
        p.failed = true;
      }
    });
  } catch (const std::system_error&) {
    p.failed = true;  // written at its turn, alone
  }
}

void ImageWriters::write(BatchWindow& window) {
  // At least the first is under way; each one put in place starts the next.
  const auto at_once = static_cast<std::size_t>(std::max(image_writers(static_cast<int>(order_.size())), 1));
  for (; started_ < order_.size() && started_ < at_once; ++started_) start(order_[started_]);
  for (std::size_t k = 0; k < order_.size(); ++k) {
    put_in_place(k);
    window.step_progress();
  }
}

void ImageWriters::put_in_place(std::size_t k) {
  const int q = order_[k];
  Pending& p = pending_[q];
  if (p.writer.joinable()) p.writer.join();
  throw_if_interrupted();
  if (p.failed && !alone_) go_on_alone_from(k);
  if (alone_) {
    p.file = file_of(q);
    write_image(*images_[q], *p.file);
  } else if (started_ < order_.size()) {
    start(order_[started_++]);
  }
  throw_if_interrupted();
  p.file->commit();
  p.file.reset();
  images_[q].reset();
}

void ImageWriters::go_on_alone_from(std::size_t k) {
  join_all();
  for (std::size_t later = k; later < order_.size(); ++later) pending_[order_[later]].file.reset();
  alone_ = true;
}

void ImageWriters::join_all() {
  for (int q = 1; q <= 4; ++q)
    if (pending_[q].writer.joinable()) pending_[q].writer.join();
}

// One run of the mosaic, step by step: the images made, the entries drawn
// with the workers ahead and, after a failure, one after the other, and
// the images written.
class MosaicRun {
 public:
  MosaicRun(const JobRequest& request, BatchWindow& window)
      : request_(request), window_(window), order_([this](int index) { return reach(index); }) {}

  void run(const MosaicObserver& observer);

 private:
  const std::string& entry(int i) const { return request_.entries[static_cast<std::size_t>(i)]; }
  void make_images();
  std::optional<TileArea> reach(int index) const;
  void prepare_ahead(int i, MosaicTile& t, const Reserve& reserve);
  void prepare(int i, MosaicTile& t, const Reserve& reserve, TileOrder* order);
  void open_and_place(int i, MosaicTile& t, const Reserve& reserve);
  void draw_or_keep(int i, MosaicTile& t, const Reserve& reserve, TileOrder* order);
  void let_go(MosaicTile& t, const Reserve& reserve, bool keep_buffer);
  bool open_again(int i, MosaicTile& t);
  void draw_prepared(MosaicTile& t, ReadAheadTiles* ahead);
  int run_ahead();
  void go_on_alone(int from);
  void write_images(const MosaicObserver& observer);

  const JobRequest& request_;
  BatchWindow& window_;
  std::string folder_;
  std::shared_ptr<Folder> save_;
  Images images_;
  ByQuadrant<MosaicCells> cells_;
  TileOrder order_;
};

void MosaicRun::run(const MosaicObserver& observer) {
  window_.set_status(kStatusProgress);
  folder_ = request_.derived_save_folder();
  // Held from the start: the images go where the folder is when they are written.
  save_ = std::make_shared<Folder>(folder_);
  save_->hold();
  save_->flush_writes(request_.sync);
  make_images();
  const int count = request_.entry_count();
  window_.set_progress_max(count);
  if (const int from = run_ahead(); from < count) go_on_alone(from);
  throw_if_interrupted();
  write_images(observer);
  window_.show_message(kDoneMessage);
  window_.set_progress_max(0);
  window_.set_status(kStatusProgress);
}

// Every image is made before the first tile is read, so a shortage of
// memory ends the run before anything else happens.
void MosaicRun::make_images() {
  std::vector<Image16*> made;
  for (int q = 1; q <= 4; ++q)
    if (request_.quadrant_ticked(q)) {
      images_[q] = std::make_unique<Image16>(kImageSide, kImageSide, Image16::Unfilled{});
      made.push_back(images_[q].get());
    }
  fill_white(made);
}

// A tile reaches right and down from its place, which its name gives.
std::optional<TileArea> MosaicRun::reach(int index) const {
  std::int32_t X = 0, Z = 0;
  try {
    extraire_coordonnees(entry(index), X, Z, request_.separator);
  } catch (...) {
    return std::nullopt;  // it fails when read: until then, it may reach anything
  }
  const std::int32_t quadrant = numero_image(X, Z);
  if (!in_grid(quadrant) || !images_[quadrant]) return TileArea{};
  return placed_area(quadrant, place_tile(quadrant, X, Z), kAnySide, kAnySide);
}

// Nothing is written before the last entry is drawn, so every tile can be
// read ahead of its turn, and drawn then too where TileOrder lets it. Any
// failure ends the work ahead, and from the entry that failed on every entry
// is done again at its turn with the workers' memory given back, as one
// tile after the other would have done it: the later tiles already drawn
// are drawn again over whatever comes before them. Returns that entry, or
// the entry count when every entry was drawn.
int MosaicRun::run_ahead() {
  const int count = request_.entry_count();
  ReadAheadTiles ahead(
      count, mosaic_workers(), kReadAheadBudget,
      [this](int index, MosaicTile& t, const Reserve& reserve) { prepare_ahead(index, t, reserve); }, {},
      held_bytes, kCellsPerWorker);
  const StopOrder stop_order{order_};
  for (int i = 0; i < count; ++i) {
    throw_if_interrupted();
    MosaicTile* t = nullptr;
    try {
      t = &ahead.take(i);
    } catch (...) {
      return i;
    }
    if (t->reopen && !open_again(i, *t)) return i;
    draw_prepared(*t, &ahead);
    if (!t->drawn) order_.drawn(i);
    window_.step_progress();
  }
  return count;
}

void MosaicRun::go_on_alone(int from) {
  MosaicTile t;
  for (int i = from; i < request_.entry_count(); ++i) {
    throw_if_interrupted();
    prepare(i, t, Reserve(), nullptr);
    draw_prepared(t, nullptr);
    window_.step_progress();
  }
}

// On a worker: the tile prepared, or its failure made known to the order.
void MosaicRun::prepare_ahead(int i, MosaicTile& t, const Reserve& reserve) {
  try {
    prepare(i, t, reserve, &order_);
  } catch (...) {
    order_.failed(i);
    throw;
  }
}

// Opens entry i, reads its position and draws it, or makes it ready to be
// drawn at its turn; `order` when a worker prepares it ahead of its turn.
void MosaicRun::prepare(int i, MosaicTile& t, const Reserve& reserve, TileOrder* order) {
  t.at_turn = t.reopen = t.drawn = t.shown = false;
  t.tile.width = t.tile.height = 0;
  t.tile.pixels.clear();
  try {
    open_and_place(i, t, reserve);
    draw_or_keep(i, t, reserve, order);
  } catch (...) {
    let_go(t, reserve, order != nullptr);
    throw;
  }
  if (!t.at_turn) {
    let_go(t, reserve, order != nullptr);
  } else if (order && !t.picture.in_memory()) {
    // So that the work ahead holds open no more files than its workers are
    // reading, however many tiles wait in it for their turn.
    t.picture.close();
    t.reopen = true;
  }
}

// A file read whole counts from when its size is known, before it is read.
void MosaicRun::open_and_place(int i, MosaicTile& t, const Reserve& reserve) {
  t.picture.open(entry(i), PictureFile::kWholeFileLimit, [&reserve](std::uint64_t size, FileBuffer* whole) {
    if (whole) reserve.buffer(*whole, size, kRoomForATile);
  });
  std::int32_t X = 0, Z = 0;
  extraire_coordonnees(entry(i), X, Z, request_.separator);
  t.quadrant = numero_image(X, Z);
  t.cell = -1;
  t.area = TileArea();
  if (!in_grid(t.quadrant) || !images_[t.quadrant]) return;
  t.at = place_tile(t.quadrant, X, Z);
  t.cell = image_cell(t.at);
  if (!t.picture.empty()) t.area = placed_area(t.quadrant, t.at, t.picture.width(), t.picture.height());
  t.shown = !t.area.empty();
}

// Draws the tile's part of its image when `order` lets it go ahead;
// otherwise keeps that part converted, or leaves it to be drawn at its turn.
void MosaicRun::draw_or_keep(int i, MosaicTile& t, const Reserve& reserve, TileOrder* order) {
  // A file read piece by piece is drawn at its turn, by the run's thread.
  if (order && order->claim(i, t.area, t.picture.in_memory())) {
    if (t.shown) draw(*images_[t.quadrant], t.picture, t.at.x, t.at.y);
    t.drawn = true;
    order->drawn(i);
    return;
  }
  if (!t.shown) return;
  const std::uint64_t pixels = t.area.pixels();
  if (t.picture.in_memory() && pixels <= kClippedAheadPixels && reserve.buffer_ahead(t.tile.pixels, pixels))
    clip_tile(t.picture, t.at.x, t.at.y, kImageSide, kImageSide, t.tile);
  else
    t.at_turn = true;
}

// Lets go of the tile's file; its buffer is kept for later entries when a
// worker prepared it.
void MosaicRun::let_go(MosaicTile& t, const Reserve& reserve, bool keep_buffer) {
  t.picture.close();
  if (keep_buffer) {
    FileBuffer whole;
    t.picture.swap_buffer(whole);
    reserve.keep(std::move(whole));
  }
  t.picture.release();
}

// The file of a tile left for its turn, opened again: false, for the run to
// go on alone from it, when it no longer opens or no longer covers the area
// it claimed, which the tiles drawn ahead of it were drawn around.
bool MosaicRun::open_again(int i, MosaicTile& t) {
  t.reopen = false;
  try {
    t.picture.open(entry(i));
  } catch (...) {
    return false;
  }
  return !t.picture.empty() && placed_area(t.quadrant, t.at, t.picture.width(), t.picture.height()) == t.area;
}

// Draws what a tile left for its turn; its buffers go back to `ahead`
// when it comes from there.
void MosaicRun::draw_prepared(MosaicTile& t, ReadAheadTiles* ahead) {
  if (t.shown && !t.drawn) {
    Image16& image = *images_[t.quadrant];
    if (t.at_turn)
      draw(image, t.picture, t.at.x, t.at.y);
    else
      draw(image, t.tile);
  }
  if (t.cell >= 0 && t.shown) cells_[t.quadrant][static_cast<std::size_t>(t.cell)] = true;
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
}

void MosaicRun::write_images(const MosaicObserver& observer) {
  window_.set_progress_max(0);
  window_.set_status(kStatusSaving);
  for (int q = 1; q <= 4; ++q)
    if (request_.quadrant_ticked(q)) window_.set_progress_max(window_.progress_max() + 1);
  window_.repaint_status();
  if (observer)
    for (int q = 1; q <= 4; ++q)
      if (images_[q]) observer(q, *images_[q], cells_[q]);
  ImageWriters(images_, save_, folder_).write(window_);
}

}  // namespace

void run_mosaic(const JobRequest& request, BatchWindow& window, const MosaicObserver& observer) {
  MosaicRun(request, window).run(observer);
}

}  // namespace ti
