// The overview of a mosaic run: four full quadrant images scaled down into
// one picture, as `mosaic --overview` does between drawing and writing.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/bmp/image16.h"
#include "core/jobs/overview.h"
#include "core/jobs/sample_tiles.h"
#include "reference/bitmap.h"

namespace {

void overview_of_four_images(benchmark::State& state) {
  // Images with a tile in every other cell, so that both the scaling and the
  // checker are done.
  ti::SampleOptions options;
  ti::Bitmap tile;
  benchmark::DoNotOptimize(tile.decode(ti::sample_tile_bytes(7, options)));
  std::unique_ptr<ti::Image16> images[4];
  ti::MosaicCells cells{};
  for (std::size_t c = 0; c < cells.size(); c += 2) cells[c] = true;
  for (auto& image : images) {
    image = std::make_unique<ti::Image16>(ti::kImageSide, ti::kImageSide);
    for (std::size_t c = 0; c < cells.size(); c += 2)
      ti::draw(*image, tile, static_cast<std::int64_t>(c % 32) * 240,
               static_cast<std::int64_t>(c / 32) * 240);
  }
  for (auto _ : state) {
    ti::Overview overview;
    for (int q = 1; q <= 4; ++q) overview.add(q, *images[q - 1], cells);
    benchmark::DoNotOptimize(overview.file_bytes().data());
  }
}
BENCHMARK(overview_of_four_images)->Unit(benchmark::kMillisecond);

}  // namespace
