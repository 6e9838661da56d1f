/*
 * Makes square BMP pictures of pseudo-random pixels to serve as tiles. For each number from 0 up,
 * write_sample_tiles takes a name that encodes a grid position from sample_tile_name, has
 * sample_tile_bytes build the whole file in memory, then writes it. Name and content depend only
 * on the number and the options, so the same options give the same set again, and no state passes
 * from one tile to the next.
 */
#include "core/sample_tiles.h"

#include <cstdio>
#include <stdexcept>

#include "core/bmp_format.h"
#include "core/file_io.h"
#include "core/paths.h"

namespace ti {
namespace {

constexpr int kGridCells = 4096;
// Odd, so n * kSpread runs once through every cell of the grid.
constexpr int kSpread = 2741;

// A small, fast generator: every tile its own stream of bytes.
class Noise {
 public:
  // The multiplier is odd, so different seeds start from different states. A state of 0 would stay
  // 0 through the shifts; the added constant keeps seed 0 away from it.
  explicit Noise(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ >> 16);
  }

 private:
  std::uint64_t state_;
};

// Rows of runs, each row ended by an end-of-line and the picture by an
// end-of-bitmap; runs of 4-bit pixels repeat one nibble.
std::vector<std::uint8_t> rle_rows(int size, int bits, Noise& noise) {
  std::vector<std::uint8_t> out;
  const unsigned top = (1u << bits) - 1;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size;) {
      // At least 1, because a count byte of 0 starts an escape, and cut at the row's end: with 10
      // pixels left, a draw of 17 gives 10.
      const int run = std::min<int>(size - x, 1 + static_cast<int>(noise.next() % 24));
      const unsigned index = noise.next() & top;
      out.push_back(static_cast<std::uint8_t>(run));
      out.push_back(static_cast<std::uint8_t>(bits == 4 ? index << 4 | index : index));
      x += run;
    }
    out.push_back(0);
    out.push_back(y + 1 < size ? 0 : 1);
  }
  return out;
}

}  // namespace

// Tile 1 falls in cell 2741, so its code is 1000002741 and its name 3B9AD4B5t.bmp. Tile 4097 has
// the same cell but code 1000012741, so its name differs.
std::string sample_tile_name(int n) {
  const long long cell = static_cast<long long>(n % kGridCells) * kSpread % kGridCells;
  const long long round = n / kGridCells;
  // Decimal form "1", five digits of the round, four of the tile index.
  const long long code = 1000000000LL + round % 100000 * 10000 + cell;
  char name[32];
  std::snprintf(name, sizeof name, "%llXt.bmp", code);
  return name;
}

std::vector<std::uint8_t> sample_tile_bytes(int n, const SampleOptions& o) {
  const int bits = o.bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    throw std::invalid_argument("bit depth must be 1, 4, 8, 16, 24 or 32");
  if (o.rle && bits != 4 && bits != 8) throw std::invalid_argument("RLE needs 4 or 8 bits");
  if (o.size < 1 || o.size > 65535) throw std::invalid_argument("size must be 1 to 65535");

  Noise noise(static_cast<std::uint64_t>(n) + 1);
  const int entries = bits <= 8 ? 1 << bits : 0;
  std::vector<std::uint8_t> table;
  // Drawn before the pixels from the same stream: swapping the two would change the bytes of every
  // tile with a table. The mask leaves the reserved byte 0.
  for (int i = 0; i < entries; ++i) put32(table, noise.next() & 0xFFFFFF);

  std::vector<std::uint8_t> rows;
  if (o.rle) {
    rows = rle_rows(o.size, bits, noise);
  } else {
    const std::size_t stride =
        bmp::row_stride(static_cast<std::uint64_t>(o.size), static_cast<std::uint32_t>(bits));
    // Noise fills only these bytes; the padding keeps its 0 from resize. At size 5 and 24 bits, 15
    // of 16 bytes are used, and the last draw fills bytes 12 to 14.
    const std::size_t used = (static_cast<std::size_t>(o.size) * static_cast<std::size_t>(bits) + 7) / 8;
    rows.resize(stride * static_cast<std::size_t>(o.size));
    for (int y = 0; y < o.size; ++y) {
      std::uint8_t* row = rows.data() + stride * static_cast<std::size_t>(y);
      for (std::size_t i = 0; i < used; i += 4) {
        const std::uint32_t v = noise.next();
        for (std::size_t k = 0; k < 4 && i + k < used; ++k)
          row[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
      }
    }
  }

  const std::uint32_t offset =
      bmp::kFileHeaderSize + bmp::kInfoHeaderSize + static_cast<std::uint32_t>(table.size());
  std::vector<std::uint8_t> out;
  out.reserve(offset + rows.size());
  bmp::FileHeader file;
  file.file_size = offset + static_cast<std::uint32_t>(rows.size());
  file.pixel_offset = offset;
  bmp::put(out, file);
  bmp::InfoHeader info;
  info.width = o.size;
  info.height = o.size;
  info.bit_count = static_cast<std::uint16_t>(bits);
  info.compression = static_cast<std::uint32_t>(!o.rle      ? Compression::Rgb
                                                : bits == 8 ? Compression::Rle8
                                                            : Compression::Rle4);
  info.image_size = static_cast<std::uint32_t>(rows.size());
  info.x_pixels_per_metre = 2835;  // 72 dots per inch
  info.y_pixels_per_metre = 2835;
  info.colours_used = static_cast<std::uint32_t>(entries);
  bmp::put(out, info);
  out.insert(out.end(), table.begin(), table.end());
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

std::vector<std::string> write_sample_tiles(const std::string& folder, const SampleOptions& o) {
  std::vector<std::string> paths;
  // A negative count cast to size_t would ask for a huge reserve; here it gives an empty list.
  paths.reserve(static_cast<std::size_t>(std::max(o.count, 0)));
  for (int n = 0; n < o.count; ++n) {
    paths.push_back(folder + kPathSeparator + sample_tile_name(n));
    write_file_atomically(paths.back(), sample_tile_bytes(n, o));
  }
  return paths;
}

}  // namespace ti
