// Loading and drawing one 240 x 240 tile at each depth.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/bmp/image16.h"
#include "core/files/file_io.h"
#include "core/files/paths.h"
#include "core/jobs/sample_tiles.h"
#include "reference/bitmap.h"

namespace {

ti::SampleOptions options(int bits, bool rle) {
  ti::SampleOptions o;
  o.size = 240;
  o.bits = bits;
  o.rle = rle;
  return o;
}

// Decoding the bytes of one tile, already in memory.
void decode_tile(benchmark::State& state, int bits, bool rle) {
  const std::vector<std::uint8_t> file = ti::sample_tile_bytes(7, options(bits, rle));
  ti::Bitmap b;
  for (auto _ : state) {
    // Decoding takes its vector over, so each pass needs a fresh copy of the file. Taking back the
    // buffer of the pass before saves an allocation, but the copying itself is part of the time
    // measured.
    std::vector<std::uint8_t> bytes = b.take_buffer();
    bytes.assign(file.begin(), file.end());
    benchmark::DoNotOptimize(b.decode(std::move(bytes)));
  }
  // Items are pixels: 57,600 a pass.
  state.SetItemsProcessed(state.iterations() * 240 * 240);
}

// Drawing a loaded tile into a full-size quadrant image.
void draw_tile(benchmark::State& state, int bits, bool rle) {
  ti::Bitmap b;
  benchmark::DoNotOptimize(b.decode(ti::sample_tile_bytes(7, options(bits, rle))));
  // 32 cells of 240 pixels span 7680, so even the last cell, at 7440, lies wholly inside the
  // image.
  ti::Image16 image(7696, 7696);
  std::int64_t cell = 0;
  for (auto _ : state) {
    // Walks the cells row by row: cell 33 goes to (240, 240), and cell 1024 starts over at (0, 0).
    ti::draw(image, b, cell % 32 * 240, cell / 32 % 32 * 240);
    ++cell;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 240 * 240);
}

// Loading a tile from its file (page cache warm) and drawing it.
void load_and_draw_tile(benchmark::State& state, int bits, bool rle) {
  const auto folder = std::filesystem::temp_directory_path() / "ti-tile-bench";
  std::filesystem::create_directories(folder);
  const std::string path = ti::utf8_path(folder / "tile.bmp");
  // Written before the loop, so only the loading and drawing are timed.
  ti::write_file_atomically(path, ti::sample_tile_bytes(7, options(bits, rle)));
  ti::Bitmap b;
  ti::Image16 image(7696, 7696);
  std::int64_t cell = 0;
  for (auto _ : state) {
    ti::load_bitmap(path, b);
    ti::draw(image, b, cell % 32 * 240, cell / 32 % 32 * 240);
    ++cell;
  }
  state.SetItemsProcessed(state.iterations() * 240 * 240);
  std::filesystem::remove_all(folder);
}

// The second argument only names the case, as in "decode_tile/4rle"; the last two are passed on as
// bits and rle. The final line leaves its semicolon to the caller.
#define TI_DEPTHS(f)                   \
  BENCHMARK_CAPTURE(f, 1, 1, false);   \
  BENCHMARK_CAPTURE(f, 4, 4, false);   \
  BENCHMARK_CAPTURE(f, 4rle, 4, true); \
  BENCHMARK_CAPTURE(f, 8, 8, false);   \
  BENCHMARK_CAPTURE(f, 8rle, 8, true); \
  BENCHMARK_CAPTURE(f, 16, 16, false); \
  BENCHMARK_CAPTURE(f, 24, 24, false); \
  BENCHMARK_CAPTURE(f, 32, 32, false)

TI_DEPTHS(decode_tile);
TI_DEPTHS(draw_tile);
TI_DEPTHS(load_and_draw_tile);

}  // namespace

// Defines main, so it must stand outside the unnamed namespace.
BENCHMARK_MAIN();
