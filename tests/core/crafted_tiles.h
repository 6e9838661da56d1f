#pragma once
// Tiles made to cost as much as a header lets them: RLE files of a few
// megabytes that declare pictures of gigabytes, and a legal plain tile of
// hundreds of megabytes. Built here, in code, for the tests that check what
// the jobs make of them and for the benchmark that measures what they cost;
// standard library only (and the header-only BMP layout), so that both can
// use it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ti::crafted {

// An RLE8 or RLE4 file of about `file_size` bytes (40-byte header, grey
// palette) declaring a picture of `width` x `height`. Half its stream fills
// whole rows from the bottom with runs (an absolute run at each row's
// start); deltas then jump to 8000 rows below the top, and the other half
// fills rows from there up. Every run value differs from its neighbours'.
std::vector<std::uint8_t> inflating_rle(int bits, std::int32_t width, std::int32_t height,
                                        std::size_t file_size);

// The palette index an RLE8 or RLE4 file (the one above, or any other)
// leaves at column x of row y counted from the bottom, read back by following
// its stream pixel by pixel, the plainest way; only
// the rows from `first_row` (from the bottom) on are kept, each `columns`
// wide from column 0: indices[(y - first_row) * columns + x].
std::vector<std::uint8_t> rle_indices(const std::vector<std::uint8_t>& file, std::int32_t first_row,
                                      std::int32_t columns);

// The colour of pixel (x, y), y from the top, of the plain tile below.
struct Colour {
  std::uint8_t red, green, blue;
};
Colour plain_colour(std::int32_t x, std::int32_t y);

// Writes a 24-bit tile of `width` x `height` with a 40-byte header, rows
// bottom up (or top down), coloured by plain_colour, without holding it in
// memory. Throws std::runtime_error when it cannot.
void write_plain_tile(const std::string& path, std::int32_t width, std::int32_t height,
                      bool top_down = false);

}  // namespace ti::crafted
