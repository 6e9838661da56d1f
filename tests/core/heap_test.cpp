// Tests that watch the heap. This program replaces the global operator new
// and delete to count what it holds through them, which only a program of
// its own may do: elsewhere the sanitizers' own new and delete, and their
// checks of every delete against its new, stay in place.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/bmp/picture_file.h"
#include "core/files/file_io.h"
#include "core/jobs/entry_pipeline.h"
#include "core/mosaic_fixture.h"
#include "support/test_support.h"

namespace {

std::atomic<std::int64_t> heap_held{0};
std::atomic<std::int64_t> heap_most{0};
std::atomic<bool> heap_watched{false};

std::int64_t block_size(void* block) {
#ifdef _WIN32
  return static_cast<std::int64_t>(_msize(block));
#else
  return static_cast<std::int64_t>(malloc_usable_size(block));
#endif
}

void count_block(std::int64_t bytes) {
  const std::int64_t now = heap_held.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  if (bytes <= 0 || !heap_watched.load(std::memory_order_relaxed)) return;
  for (std::int64_t most = heap_most.load(std::memory_order_relaxed);
       now > most && !heap_most.compare_exchange_weak(most, now, std::memory_order_relaxed);) {
  }
}

}  // namespace

void* operator new(std::size_t size) {
  for (;;) {
    if (void* block = std::malloc(size > 0 ? size : 1)) {
      count_block(block_size(block));
      return block;
    }
    const std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void operator delete(void* block) noexcept {
  if (!block) return;
  count_block(-block_size(block));
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace ti {
namespace {

// What the heap held beyond what it held when the watch began: now, and at
// its most.
class HeapWatch {
 public:
  HeapWatch() : start_(heap_held.load()) {
    heap_most = start_;
    heap_watched = true;
  }
  ~HeapWatch() { heap_watched = false; }
  HeapWatch(const HeapWatch&) = delete;
  HeapWatch& operator=(const HeapWatch&) = delete;
  std::int64_t most() const { return heap_most.load() - start_; }
  std::int64_t held() const { return heap_held.load() - start_; }

 private:
  const std::int64_t start_;
};

using test::BmpFile;
using test::Bytes;
using test::kImageFileSize;
using Mosaic = test::MosaicTest;

// Pixel (x, y) of a written quadrant image, y from the top.
std::uint16_t pixel(const Bytes& file, int x, int y) { return test::quadrant_image_pixel(file, x, y); }

// Tiles of 1024 x 1024 in 5-6-5: files of 2 MiB, read whole, whose 2 MiB
// of pixels are converted ahead wherever an earlier tile still to be drawn
// lies under them. Four of them over each other, listed over and over:
// however many workers there are, what the tiles read ahead hold stays
// within the read-ahead's budget, beside the file of the tile the run needs
// next (and the image, where the heap holds it), and every overlap shows
// in list order.
TEST_F(Mosaic, LargeTilesOverEachOtherHoldNoMoreThanTheReadAheadBudget) {
  test::tick(request, {1});
  struct Placed {
    std::int32_t X, Z;
    std::uint16_t colour;
  };
  const Placed placed[] = {{0, 63, 0xF800}, {1, 63, 0x07E0}, {0, 62, 0x001F}, {1, 62, 0xFFE0}};
  for (const Placed& p : placed) {
    BmpFile tile;
    tile.width = tile.height = 1024;
    tile.bit_count = 16;
    tile.compression = 3;  // bit fields
    tile.masks = std::array<std::uint32_t, 4>{0xF800, 0x07E0, 0x001F, 0};
    tile.pixels.resize(std::size_t{1024} * 1024 * 2);
    for (std::size_t i = 0; i < tile.pixels.size(); i += 2) {
      tile.pixels[i] = static_cast<std::uint8_t>(p.colour);
      tile.pixels[i + 1] = static_cast<std::uint8_t>(p.colour >> 8);
    }
    add_tile(p.X, p.Z, tile.bytes());
  }
  const std::vector<std::string> four = request.entries;
  for (int round = 1; round < 8; ++round)
    request.entries.insert(request.entries.end(), four.begin(), four.end());
  {
    HeapWatch heap;
    run_mosaic(request, window);
    constexpr std::int64_t kBookkeeping = 1 << 20;
    EXPECT_LE(heap.most(),
              static_cast<std::int64_t>(kImageFileSize + kReadAheadBudget + PictureFile::kWholeFileLimit) +
                  kBookkeeping);
  }
  // The last tile listed covers the one before it, and so on.
  const Bytes i1 = image(1);
  const auto colour = [&](int k) { return placed[k].colour; };
  EXPECT_EQ(pixel(i1, 100, 100), colour(0));
  EXPECT_EQ(pixel(i1, 1000, 100), colour(1));
  EXPECT_EQ(pixel(i1, 100, 1000), colour(2));
  EXPECT_EQ(pixel(i1, 1000, 1000), colour(3));
  EXPECT_EQ(pixel(i1, 1263, 1263), colour(3));
  EXPECT_EQ(pixel(i1, 1264, 100), 0xFFFF);
  EXPECT_EQ(pixel(i1, 100, 1264), 0xFFFF);
}

// A file written over one of the same size is compared with it as it is
// written; once the writing is finished, or the two are found to differ,
// the memory the comparison read into is given back.
TEST(AtomicFileMemory, TheComparisonWithTheTargetKeepsNoMemory) {
  test::TempDir dir;
  const std::string path = dir.file("target.bin");
  const Bytes old_bytes(1 << 20, 7);
  Bytes other = old_bytes;
  other[10] = 8;
  const Bytes* const cases[] = {&old_bytes, &other};
  for (const Bytes* written : cases) {
    test::write_file(path, old_bytes);
    AtomicFile file(path);
    const HeapWatch heap;
    file.begin(written->size());
    file.append(*written);
    file.finish();
    EXPECT_LT(heap.held(), 64 << 10) << (written == &old_bytes ? "the same bytes" : "other bytes");
    file.commit();
  }
}

}  // namespace
}  // namespace ti
