#include "core/jobs/mosaic.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/bmp/bmp_format.h"
#include "core/bmp/image16.h"
#include "core/bmp/picture_file.h"
#include "core/files/file_io.h"
#include "core/jobs/entry_pipeline.h"
#include "core/jobs/interrupt.h"
#include "core/parallel/parallel.h"
#include "core/parallel/work_ahead.h"

namespace ti {
namespace {

// The bands of an image: a row of cells each, the last with the margin
// below it.
constexpr int kBands = kTilesPerSide;
constexpr std::int32_t kLastBandRows = kImageSide - (kBands - 1) * kTileSide;
std::int32_t band_top(int band) { return band * kTileSide; }
std::int32_t band_rows(int band) { return band + 1 == kBands ? kLastBandRows : kTileSide; }
int band_at(std::int64_t row) {
  return static_cast<int>(std::clamp<std::int64_t>(row / kTileSide, 0, kBands - 1));
}

constexpr std::uint64_t kImageFileBytes =
    Image16::kHeaderSize + bmp::row_stride(kImageSide, 16) * static_cast<std::uint64_t>(kImageSide);

// A tile that lands in a single band is read whole when its file is no
// larger than this; any other is read a piece at a time, only the rows of
// the band it is drawn in.
constexpr std::uint64_t kWholeTile = 512u << 10;

// An image whose tiles keep changing while it is made is given up after
// this many tries.
constexpr int kMostTries = 4;

// What checking an entry found: where its tile goes, and the picture as its
// headers then said. Its image is made anew should the picture be otherwise
// when it is drawn.
struct PlacedTile {
  std::int32_t quadrant = 0;  // a ticked quadrant, or 0: drawn in no image
  Placement at{0, 0};
  bool has_picture = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint64_t file_size = 0;

  void take(const PictureFile& picture) {
    has_picture = picture.has_picture();
    width = has_picture ? picture.width() : 0;
    height = has_picture ? picture.height() : 0;
    file_size = has_picture ? picture.layout().file_size : 0;
  }
  bool same_picture(const PictureFile& picture) const {
    return picture.has_picture() == has_picture &&
           (!has_picture || (picture.width() == width && picture.height() == height));
  }
  // The part of its image it covers.
  TileArea area() const { return has_picture ? placed_area(at, width, height) : TileArea{}; }
};

// The ticked images, each painted a band at a time into its file's
// temporary, the bands written at their places, and put in place in
// quadrant order. At first the images are painted side by side, each band
// by whichever painter takes it, the bands taken across the images so that
// few painters write into one file at once: the system lets one writer at
// a time into a file, and those that wait for it spin. Should an image
// fail, the later ones are dropped and the rest are made one after the
// other from the failed one on, so that a full disk ends the run as it
// would have without the others.
class ImagePainting {
 public:
  ImagePainting(const JobRequest& request, std::vector<PlacedTile>& tiles, std::vector<ImageBand>& bands,
                std::shared_ptr<Folder> save, std::string folder, const MosaicObserver& observer);
  ~ImagePainting();
  ImagePainting(const ImagePainting&) = delete;
  ImagePainting& operator=(const ImagePainting&) = delete;

  // Tells the view of every image, all begun together as they are made side
  // by side: before the phase's caption, a view knows their number.
  void begin(JobView& view) const;
  // Makes every image and puts each in place, a step of the bar each.
  void write(JobView& view);

 private:
  struct Task {
    int quadrant;
    int band;
  };
  struct Image {
    std::unique_ptr<AtomicFile> file;
    bool started = false;
    // Why its bands were left undone: a failure, or tiles found otherwise
    // than checked.
    std::exception_ptr failure;
    std::vector<std::pair<int, PlacedTile>> changed;
    int pending = 0;  // bands queued or being painted
    int tries = 0;
    // The tiles drawn in each band, in list order, less those a later one
    // covers there.
    std::array<std::vector<int>, kBands> drawn;
    MosaicCells cells{};
  };
  struct Painter {
    ImageBand* band;
    PictureFile picture;
  };

  std::string path(int quadrant) const { return folder_ + image_file_name(quadrant); }
  bool start(int quadrant, bool or_throw);
  void queue(const std::vector<int>& quadrants, bool ahead);
  void plan(Image& image, int quadrant);
  void settle(int quadrant);
  void drop_after(std::size_t k);
  void work(Painter& painter);
  void paint(const Task& task, Painter& painter);
  void fill_uncovered(ImageBand& band, const std::vector<int>& drawn) const;
  void put_in_place(int quadrant);

  const JobRequest& request_;
  std::vector<PlacedTile>& tiles_;
  const std::shared_ptr<Folder> save_;
  const std::string folder_;
  const MosaicObserver& observer_;
  const std::vector<std::uint8_t> headers_;
  std::vector<int> order_;  // the images to make, in quadrant order
  ByQuadrant<Image> images_;
  std::vector<Painter> painters_;  // the first is the run's own thread
  bool alone_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;  // a task queued or done, or the end
  std::deque<Task> queue_;
  bool closing_ = false;
  std::mutex observing_;
  std::vector<std::thread> threads_;
};

ImagePainting::ImagePainting(const JobRequest& request, std::vector<PlacedTile>& tiles,
                             std::vector<ImageBand>& bands, std::shared_ptr<Folder> save, std::string folder,
                             const MosaicObserver& observer)
    : request_(request),
      tiles_(tiles),
      save_(std::move(save)),
      folder_(std::move(folder)),
      observer_(observer),
      headers_(image16_headers(kImageSide, kImageSide)) {
  for (int q = 1; q <= 4; ++q)
    if (request_.quadrant_ticked(q)) order_.push_back(q);
  for (ImageBand& band : bands) painters_.push_back({&band, PictureFile()});
}

ImagePainting::~ImagePainting() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  for (auto& t : threads_) t.join();
}

void ImagePainting::begin(JobView& view) const {
  for (const int q : order_) view.report(JobEvent::image_begun(q, path(q), static_cast<int>(order_.size())));
}

void ImagePainting::write(JobView& view) {
  if (order_.empty()) return;
  std::vector<int> together;
  for (const int q : order_) {
    if (!start(q, false)) break;
    together.push_back(q);
  }
  queue(together, false);
  try {
    for (std::size_t t = 1; t < painters_.size(); ++t)
      threads_.emplace_back([this, t] { work(painters_[t]); });
  } catch (const std::system_error&) {
    // Fewer painters: the run's thread paints what they leave.
  }
  for (std::size_t k = 0; k < order_.size(); ++k) {
    const int q = order_[k];
    Image& image = images_[q];
    for (;;) {
      if (!image.started && !image.failure && start(q, true)) queue({q}, true);
      settle(q);
      throw_if_interrupted();
      if (image.failure) {
        if (alone_) std::rethrow_exception(image.failure);
        drop_after(k);
        alone_ = true;
        if (start(q, true)) queue({q}, true);
        continue;
      }
      if (image.changed.empty()) break;
      // Drawn as the tiles now are, from the start.
      for (const auto& [i, now] : image.changed) tiles_[static_cast<std::size_t>(i)] = now;
      if (++image.tries >= kMostTries) throw stream_read_error();
      if (start(q, alone_)) queue({q}, true);
    }
    put_in_place(q);
    view.report(JobEvent::image_written(q, path(q)));
    view.step_progress();
  }
}

// Makes the image's file and works out what its bands draw. A file that
// cannot be made throws when `or_throw`, and is otherwise the image's
// failure, for its turn.
bool ImagePainting::start(int quadrant, bool or_throw) {
  Image& image = images_[quadrant];
  image.file.reset();
  image.failure = nullptr;
  image.changed.clear();
  image.started = false;
  try {
    const std::string name = image_file_name(quadrant);
    auto file = std::make_unique<AtomicFile>(save_, name, path(quadrant));
    file->begin(kImageFileBytes);
    file->write_at(0, headers_);
    image.file = std::move(file);
  } catch (...) {
    if (or_throw) throw;
    image.failure = std::current_exception();
    return false;
  }
  plan(image, quadrant);
  image.started = true;
  return true;
}

// Queues the images' bands, band by band across them and the bottom band
// first, as their files hold them; `ahead` of the bands already queued for
// an image made again, which the later ones would otherwise wait for.
void ImagePainting::queue(const std::vector<int>& quadrants, bool ahead) {
  std::vector<Task> tasks;
  for (int b = kBands - 1; b >= 0; --b)
    for (const int q : quadrants) tasks.push_back({q, b});
  {
    std::lock_guard lock(mutex_);
    queue_.insert(ahead ? queue_.begin() : queue_.end(), tasks.begin(), tasks.end());
    for (const int q : quadrants) images_[q].pending += kBands;
  }
  changed_.notify_all();
}

// Which tiles each band draws, and the cells that get a tile. A tile that
// a later one with the same corner covers within the band is not drawn
// there at all: drawn, it would be covered.
void ImagePainting::plan(Image& image, int quadrant) {
  image.cells = {};
  for (auto& d : image.drawn) d.clear();
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const PlacedTile& t = tiles_[i];
    const TileArea area = t.area();
    if (t.quadrant != quadrant || area.covers_nothing()) continue;
    if (const std::int32_t cell = image_cell(t.at); cell >= 0)
      image.cells[static_cast<std::size_t>(cell)] = true;
    for (int b = band_at(area.top); b <= band_at(area.bottom - 1); ++b)
      image.drawn[static_cast<std::size_t>(b)].push_back(static_cast<int>(i));
  }
  for (int b = 0; b < kBands; ++b) {
    std::vector<int>& drawn = image.drawn[static_cast<std::size_t>(b)];
    const std::int64_t top = band_top(b), bottom = top + band_rows(b);
    // By corner within the band: the right and bottom edges of the later
    // tiles there, none within another's.
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::pair<std::int64_t, std::int64_t>>> later;
    std::vector<int> kept;
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
      const TileArea a = tiles_[static_cast<std::size_t>(*it)].area();
      const std::int64_t a_top = std::max(a.top, top), a_bottom = std::min(a.bottom, bottom);
      auto& edges = later[{a.left, a_top}];
      if (std::any_of(edges.begin(), edges.end(),
                      [&](const auto& e) { return e.first >= a.right && e.second >= a_bottom; }))
        continue;
      std::erase_if(edges, [&](const auto& e) { return e.first <= a.right && e.second <= a_bottom; });
      edges.emplace_back(a.right, a_bottom);
      kept.push_back(*it);
    }
    drawn.assign(kept.rbegin(), kept.rend());
  }
}

// On the run's thread: waits until none of the image's bands is left to
// paint, painting what is queued meanwhile.
void ImagePainting::settle(int quadrant) {
  std::unique_lock lock(mutex_);
  while (images_[quadrant].pending > 0) {
    if (queue_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const Task task = queue_.front();
    queue_.pop_front();
    lock.unlock();
    paint(task, painters_.front());
    lock.lock();
    --images_[task.quadrant].pending;
    changed_.notify_all();
  }
}

// The images after the k-th are dropped, their files with them, to be made
// at their turns.
void ImagePainting::drop_after(std::size_t k) {
  const std::vector<int> later(order_.begin() + static_cast<std::ptrdiff_t>(k) + 1, order_.end());
  std::unique_lock lock(mutex_);
  std::erase_if(queue_, [&](const Task& t) {
    const bool dropped = std::find(later.begin(), later.end(), t.quadrant) != later.end();
    if (dropped) --images_[t.quadrant].pending;
    return dropped;
  });
  changed_.wait(lock, [&] {
    return std::all_of(later.begin(), later.end(), [&](int q) { return images_[q].pending == 0; });
  });
  for (const int q : later) {
    images_[q].file.reset();
    images_[q].started = false;
    images_[q].failure = nullptr;
    images_[q].changed.clear();
  }
}

void ImagePainting::work(Painter& painter) {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;
    const Task task = queue_.front();
    queue_.pop_front();
    lock.unlock();
    paint(task, painter);
    lock.lock();
    --images_[task.quadrant].pending;
    changed_.notify_all();
  }
}

// Paints one band of an image from its tiles in list order, shows it to the
// observer and writes it at its place; on any failure, or when a tile is
// not the picture it was, the image's other bands are left undone.
void ImagePainting::paint(const Task& task, Painter& painter) {
  Image& image = images_[task.quadrant];
  {
    std::lock_guard lock(mutex_);
    if (image.failure || !image.changed.empty()) return;
  }
  try {
    ImageBand& band = *painter.band;
    PictureFile& picture = painter.picture;
    band.place(band_top(task.band), band_rows(task.band));
    const std::vector<int>& drawn = image.drawn[static_cast<std::size_t>(task.band)];
    fill_uncovered(band, drawn);
    for (const int i : drawn) {
      throw_if_interrupted();
      const PlacedTile& t = tiles_[static_cast<std::size_t>(i)];
      const TileArea area = t.area();
      const bool one_band = band_at(area.top) == band_at(area.bottom - 1);
      // Opened as a tile by the pass over the list.
      open_tile(picture, request_.entries[static_cast<std::size_t>(i)], one_band ? kWholeTile : 0,
                Opening::Again);
      if (!t.same_picture(picture)) {
        PlacedTile now = t;
        now.take(picture);
        picture.close();
        std::lock_guard lock(mutex_);
        image.changed.emplace_back(i, now);
        return;
      }
      draw(band.rows(), picture, t.at.x, t.at.y - band.top());
      picture.close();
    }
    picture.release();
    if (observer_) {
      std::lock_guard lock(observing_);
      observer_(task.quadrant, band, image.cells);
    }
    const std::span<const std::uint8_t> bytes = band.bytes();
    const std::uint64_t at = band.file_offset(kImageSide);
    // In the pieces the system caches best (Image16::kWritePiece).
    for (std::size_t done = 0; done < bytes.size(); done += Image16::kWritePiece)
      image.file->write_at(at + done,
                           bytes.subspan(done, std::min(Image16::kWritePiece, bytes.size() - done)));
  } catch (...) {
    painter.picture.close();
    std::lock_guard lock(mutex_);
    if (!image.failure) image.failure = std::current_exception();
  }
}

// Makes white what no tile drawn in the band covers: the strip right of the
// cells, the margin below them, and whatever the list leaves empty.
void ImagePainting::fill_uncovered(ImageBand& band, const std::vector<int>& drawn) const {
  const std::int64_t top = band.top(), bottom = top + band.height();
  std::vector<TileArea> areas;
  std::vector<std::int64_t> edges = {top, bottom};
  for (const int i : drawn) {
    TileArea a = tiles_[static_cast<std::size_t>(i)].area();
    a.top = std::clamp(a.top, top, bottom);
    a.bottom = std::clamp(a.bottom, top, bottom);
    areas.push_back(a);
    edges.push_back(a.top);
    edges.push_back(a.bottom);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
    const std::int64_t first = edges[e], last = edges[e + 1];
    spans.clear();
    for (const TileArea& a : areas)
      if (a.top <= first && a.bottom >= last) spans.emplace_back(a.left, a.right);
    std::sort(spans.begin(), spans.end());
    std::int64_t covered = 0;
    const auto white = [&](std::int64_t left, std::int64_t right) {
      band.fill_white(static_cast<std::int32_t>(first), static_cast<std::int32_t>(last),
                      static_cast<std::int32_t>(left), static_cast<std::int32_t>(right));
    };
    for (const auto& [left, right] : spans) {
      if (left > covered) white(covered, left);
      covered = std::max(covered, right);
    }
    white(covered, band.width());
  }
}

void ImagePainting::put_in_place(int quadrant) {
  Image& image = images_[quadrant];
  image.file->finish();
  throw_if_interrupted();
  image.file->commit();
  image.file.reset();
}

// The entries checked ahead of their turns: their headers and names only,
// results that hold no memory to speak of.
class CheckedAhead final : public EntriesAhead {
 public:
  CheckedAhead(int count, WorkAhead::Work work) : ahead_(count, mosaic_workers(), std::move(work)) {}
  bool take_turn(int index) override { return ahead_.take(index); }

 private:
  WorkAhead ahead_;
};

// One run of the mosaic, step by step: the bands made, the entries checked
// with the workers ahead and, after a failure, one after the other, and the
// images painted and written.
class MosaicRun {
 public:
  MosaicRun(const JobRequest& request, JobView& view) : request_(request), view_(view) {}

  void run(const MosaicObserver& observer);

 private:
  const std::string& entry(int i) const { return request_.entries[static_cast<std::size_t>(i)]; }
  void make_bands();
  void check(int i, PlacedTile& t) const;
  void write_images(const MosaicObserver& observer);

  const JobRequest& request_;
  JobView& view_;
  std::string folder_;
  std::shared_ptr<Folder> save_;
  std::vector<ImageBand> bands_;
  std::vector<PlacedTile> tiles_;  // one for each entry
};

void MosaicRun::run(const MosaicObserver& observer) {
  view_.set_status(kStatusProgress);
  folder_ = request_.derived_save_folder();
  // Held from the start: the images go where the folder is when they are written.
  save_ = std::make_shared<Folder>(folder_);
  save_->hold();
  save_->flush_writes(request_.sync);
  make_bands();
  const int count = request_.entry_count();
  tiles_.resize(static_cast<std::size_t>(count));
  view_.set_progress_max(count);
  go_through_entries(
      count, view_,
      [this, count] {
        return std::make_unique<CheckedAhead>(count, [this](int i) {
          try {
            check(i, tiles_[static_cast<std::size_t>(i)]);
            return true;
          } catch (...) {
            return false;
          }
        });
      },
      [this](int i) { check(i, tiles_[static_cast<std::size_t>(i)]); });
  throw_if_interrupted();
  write_images(observer);
  view_.report(JobEvent::done());
  view_.show_message(kDoneMessage);
  view_.set_progress_max(0);
  view_.set_status(kStatusProgress);
}

// The bands the images are painted in are made before the first tile is
// read, so that a shortage of memory ends the run before anything else
// happens.
void MosaicRun::make_bands() {
  bool any = false;
  for (int q = 1; q <= 4; ++q) any = any || request_.quadrant_ticked(q);
  if (!any) return;
  const int painters = image_painters();
  bands_.reserve(static_cast<std::size_t>(painters));
  for (int p = 0; p < painters; ++p) bands_.emplace_back(kImageSide, kLastBandRows);
}

// Entry i loaded as far as its headers, which is as far as a load can
// fail, and its name read: where its tile goes and what it covers.
void MosaicRun::check(int i, PlacedTile& t) const {
  PictureFile picture;
  const EntryPlace place = open_entry(picture, entry(i), request_.separator, 0, /*headers_only=*/true);
  t = PlacedTile();
  t.take(picture);
  if (!request_.quadrant_ticked(place.quadrant)) return;
  t.quadrant = place.quadrant;
  t.at = place_tile(place.quadrant, place.X, place.Z);
}

void MosaicRun::write_images(const MosaicObserver& observer) {
  ImagePainting painting(request_, tiles_, bands_, save_, folder_, observer);
  view_.set_progress_max(0);
  painting.begin(view_);
  view_.set_status(kStatusSaving);
  for (int q = 1; q <= 4; ++q)
    if (request_.quadrant_ticked(q)) view_.set_progress_max(view_.progress_max() + 1);
  view_.repaint_status();
  painting.write(view_);
}

}  // namespace

void run_mosaic(const JobRequest& request, JobView& view, const MosaicObserver& observer) {
  reporting_stops(view, [&] { MosaicRun(request, view).run(observer); });
}

}  // namespace ti
