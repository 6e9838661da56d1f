#include "core/jobs/overview.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <thread>

#include "core/bmp/bmp_format.h"
#include "core/bmp/image16.h"
#include "core/files/file_io.h"
#include "core/parallel/parallel.h"

namespace ti {
namespace {

constexpr std::uint32_t kHeaderSize = bmp::kFileHeaderSize + bmp::kInfoHeaderSize;
constexpr std::size_t kStride = bmp::row_stride(Overview::kSide, 24);
// Where, inside each 16-pixel stretch, the 4 samples are taken.
constexpr std::int32_t kSamples[4] = {2, 6, 10, 14};
// The mosaic's bands, a row of cells each and the margin below the last,
// are whole overview rows.
static_assert(kTileSide % Overview::kScale == 0 && kMargin % Overview::kScale == 0);

void put_colour(std::uint8_t* at, std::uint32_t rgb) {
  at[0] = static_cast<std::uint8_t>(rgb);
  at[1] = static_cast<std::uint8_t>(rgb >> 8);
  at[2] = static_cast<std::uint8_t>(rgb >> 16);
}

}  // namespace

Overview::Overview() {
  file_.reserve(kHeaderSize + kStride * kSide);
  bmp::Headers headers;
  headers.width = kSide;
  headers.height = kSide;  // positive: the rows from the bottom up
  headers.bit_count = 24;
  headers.pixel_bytes = kStride * kSide;
  bmp::write_headers(file_, headers);
  file_.resize(kHeaderSize + kStride * kSide, 0);
  for (std::int32_t y = 0; y < kSide; ++y)
    for (std::int32_t x = 0; x < kSide; ++x) put_colour(at(x, y), kNotTicked);
}

std::uint8_t* Overview::at(std::int32_t x, std::int32_t y) {
  return file_.data() + kHeaderSize + static_cast<std::size_t>(kSide - 1 - y) * kStride +
         static_cast<std::size_t>(x) * 3;
}

std::uint32_t Overview::pixel(std::int32_t x, std::int32_t y) const {
  const std::uint8_t* p = file_.data() + kHeaderSize + static_cast<std::size_t>(kSide - 1 - y) * kStride +
                          static_cast<std::size_t>(x) * 3;
  return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

void Overview::add_rows(int quadrant, std::int32_t first, std::int32_t last, const ImageRow& image_row,
                        const MosaicCells& cells) {
  const std::int32_t left = right_half(quadrant) ? kQuadrantSide : 0;
  const std::int32_t top = top_half(quadrant) ? 0 : kQuadrantSide;
  for (std::int32_t oy = first; oy < last; ++oy) {
    const std::uint8_t* source[4];
    for (int k = 0; k < 4; ++k) source[k] = image_row(oy * kScale + kSamples[k]);
    const std::int32_t cell_row = oy / kCellSide;
    for (std::int32_t ox = 0; ox < kQuadrantSide; ++ox) {
      // Red, green and blue summed side by side, 10 bits each: sixteen
      // samples of at most 63 stay below 1024. Each sum is at its most
      // only when every sample is: then all sixteen are white, which
      // the sums tell without a test of each sample (kept for one, the
      // compiler spills the samples, a stall at every sample).
      std::uint32_t sums = 0;
      for (const std::uint8_t* row : source)
        for (const std::int32_t dx : kSamples) {
          const std::uint32_t word = load16(row + static_cast<std::size_t>(ox * kScale + dx) * 2);
          constexpr std::array<std::uint32_t, 3> m = bmp::kMasks565;
          sums += (word & m[0]) << 9 | (word & m[1]) << 5 | (word & m[2]);
        }
      const bool white = sums == (16u * 31 << 20 | 16u * 63 << 10 | 16u * 31);
      const std::uint32_t red = sums >> 20, green = sums >> 10 & 0x3FF, blue = sums & 0x3FF;
      const std::int32_t cell_column = ox / kCellSide;
      std::uint32_t rgb;
      if (white && cell_row < kTilesPerSide && cell_column < kTilesPerSide &&
          !cells[static_cast<std::size_t>(cell_row * kTilesPerSide + cell_column)]) {
        const bool light = ((ox % kCellSide) / kCheckerSquare + (oy % kCellSide) / kCheckerSquare) % 2 == 0;
        rgb = light ? kCheckerLight : kCheckerDark;
      } else {
        // Sixteen samples of 5 or 6 bits, rounded to 8 bits.
        const auto eight = [](std::uint32_t sum, std::uint32_t most) {
          return (sum * 255 + most * 8) / (most * 16);
        };
        rgb = eight(red, 31) << 16 | eight(green, 63) << 8 | eight(blue, 31);
      }
      put_colour(at(left + ox, top + oy), rgb);
    }
  }
}

void Overview::add(int quadrant, const Image16& image, const MosaicCells& cells) {
  if (!in_grid(quadrant) || image.width() != kImageSide || image.height() != kImageSide) return;
  const std::uint8_t* pixels = image.file_bytes().data() + Image16::kHeaderSize;
  const std::size_t stride = bmp::row_stride(kImageSide, 16);
  const ImageRow image_row = [&](std::int32_t y) {
    return pixels + static_cast<std::size_t>(kImageSide - 1 - y) * stride;
  };
  const auto rows = [&](std::int32_t first, std::int32_t last) {
    add_rows(quadrant, first, last, image_row, cells);
  };

  // A few threads, each a band of rows; fewer when the system gives none.
  const std::int32_t bands = overview_workers();
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(bands));
  for (std::int32_t b = 1; b < bands; ++b) {
    const std::int32_t first = kQuadrantSide * b / bands, last = kQuadrantSide * (b + 1) / bands;
    try {
      threads.emplace_back(rows, first, last);
    } catch (const std::system_error&) {
      rows(first, last);
    }
  }
  rows(0, kQuadrantSide / bands);
  for (auto& t : threads) t.join();
}

void Overview::add(int quadrant, const ImageBand& band, const MosaicCells& cells) {
  if (!in_grid(quadrant) || band.width() != kImageSide) return;
  const std::int32_t first = std::max(band.top(), 0) / kScale;
  const std::int32_t last = std::min((band.top() + band.height()) / kScale, kQuadrantSide);
  add_rows(
      quadrant, first, last,
      [&band](std::int32_t y) { return reinterpret_cast<const std::uint8_t*>(band.row(y)); }, cells);
}

void Overview::save(const std::string& path) const { write_file_atomically(path, file_); }

void Overview::save(const std::shared_ptr<Folder>& folder, const std::string& name,
                    const std::string& path) const {
  AtomicFile file(folder, name, path);
  const std::span<const std::uint8_t> pieces[] = {file_};
  file.write(pieces);
  file.commit();
}

}  // namespace ti
