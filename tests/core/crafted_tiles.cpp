/*
 * Makes BMP files for tests in memory or on disk: RLE files that are small for the picture they
 * claim, and plain 24-bit tiles whose colours follow a formula. Both kinds get their headers from
 * one helper. A small RLE decoder written apart gives the palette indices that such a file stands
 * for, and plain_colour gives the colour expected at a place in a plain tile.
 */
#include "core/crafted_tiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/bmp/bmp_format.h"

namespace ti::crafted {
namespace {

using Bytes = std::vector<std::uint8_t>;

// File header and 40-byte information header.
Bytes headers(std::int32_t width, std::int32_t height, int bits, Compression compression,
              std::uint32_t palette, std::uint64_t pixel_bytes) {
  bmp::Headers h;
  h.width = width;
  h.height = height;
  h.bit_count = static_cast<std::uint16_t>(bits);
  h.compression = compression;
  h.x_pixels_per_metre = 2835;
  h.y_pixels_per_metre = 2835;
  h.colours_used = palette;
  // `palette` is a number of entries; 0 gives no colour table, as for 24 bits. A negative height
  // passes through and marks rows stored from the top.
  h.table_bytes = bmp::kInfoEntrySize * palette;
  h.pixel_bytes = pixel_bytes;
  Bytes out;
  bmp::write_headers(out, h);
  return out;
}

}  // namespace

Bytes inflating_rle(int bits, std::int32_t width, std::int32_t height, std::size_t file_size) {
  // `bits` is 8 or 4: 256 or 16 entries. Anything but 8 is written as RLE4.
  const std::uint32_t entries = 1u << bits;
  Bytes stream;
  unsigned value = 1;
  const auto next_value = [&] {
    // A fixed sequence, 48, 251 and so on, that runs on from row to row: the same arguments give
    // the same file.
    value = (value * 37 + 11) & 0xFF;
    return static_cast<std::uint8_t>(value);
  };
  // One row: an absolute run of six pixels, then runs of up to 255 to the row's end.
  const auto row_bytes = [&](Bytes& out) {
    out.insert(out.end(), {0, 6});
    for (int i = 0; i < (bits == 8 ? 6 : 4); ++i)
      out.push_back(next_value());  // RLE4: 3 bytes and the padding
    // For a width of 600 the runs are 255, 255 and 84, after the first six pixels.
    for (std::int64_t x = 6; x < width; x += 255) {
      out.push_back(static_cast<std::uint8_t>(std::min<std::int64_t>(255, width - x)));
      out.push_back(next_value());
    }
    out.insert(out.end(), {0, 0});
  };
  const std::size_t head = 54 + 4 * entries;
  // What is left for rows after the headers, the palette and the two bytes of the end code; 0 if
  // the size asked for is too small, which leaves no row.
  const std::size_t budget = file_size > head + 2 ? file_size - head - 2 : 0;
  std::int64_t y = 0;
  Bytes row;
  for (; y < height; ++y) {
    row.clear();
    row_bytes(row);
    if (stream.size() + row.size() > budget / 2) break;
    stream.insert(stream.end(), row.begin(), row.end());
  }
  // Jumps to the last 8000 rows with codes that move down up to 255 rows for 4 bytes. From row
  // 1000 of 20000, the 11000 rows to skip take 44 codes, 176 bytes. A height of 8000 or less skips
  // nothing.
  for (const std::int64_t top = std::max<std::int64_t>(height - 8000, 0); y < top;) {
    const auto dy = static_cast<std::uint8_t>(std::min<std::int64_t>(255, top - y));
    stream.insert(stream.end(), {0, 2, 0, dy});
    y += dy;
  }
  for (; y < height; ++y) {
    row.clear();
    row_bytes(row);
    if (stream.size() + row.size() > budget) break;
    stream.insert(stream.end(), row.begin(), row.end());
  }
  stream.insert(stream.end(), {0, 1});

  Bytes out =
      headers(width, height, bits, bits == 8 ? Compression::Rle8 : Compression::Rle4, entries, stream.size());
  for (std::uint32_t i = 0; i < entries; ++i) {
    // An even ramp from black to white: steps of 17 with 16 entries, of 1 with 256.
    const auto g = static_cast<std::uint8_t>(i * 255 / (entries - 1));
    out.insert(out.end(), {g, g, g, 0});
  }
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

// Gives `columns` indices for each row from first_row on, in the order the file stores them.
// Pixels that the stream skips or never reaches stay 0, and a file cut short gives what was read
// before the cut.
Bytes rle_indices(const Bytes& file, std::int32_t first_row, std::int32_t columns) {
  const auto u32 = [&](std::size_t at) { return load32(file.data() + at); };
  const auto width = static_cast<std::int64_t>(u32(bmp::at::kWidth)),
             height = static_cast<std::int64_t>(u32(bmp::at::kHeight));
  const bool four = u32(bmp::at::kCompression) == static_cast<std::uint32_t>(Compression::Rle4);
  Bytes out(static_cast<std::size_t>(std::max<std::int64_t>(height - first_row, 0)) *
                static_cast<std::size_t>(columns),
            0);
  std::size_t at = u32(bmp::at::kPixelOffset);
  const auto next = [&](std::uint8_t& b) {
    if (at >= file.size()) return false;
    b = file[at++];
    return true;
  };
  std::int64_t x = 0, y = 0;
  const auto put = [&](unsigned v) {
    // Pixels outside the wanted window are dropped, but x still moves so that later ones land in
    // place.
    if (x < columns && y >= first_row)
      out[static_cast<std::size_t>((y - first_row) * columns + x)] = static_cast<std::uint8_t>(v);
    ++x;
  };
  std::uint8_t count = 0, v = 0;
  while (y < height && next(count) && next(v)) {
    if (count > 0) {
      // Above the window only the position matters, so a run is added in one step, stopping at the
      // width.
      if (y < first_row) {
        x += std::min<std::int64_t>(count, std::max<std::int64_t>(width - x, 0));
        continue;
      }
      // In RLE4 a run alternates the two halves of its byte: 5 times 0x3A gives 3, A, 3, A, 3.
      for (int i = 0; i < count && x < width; ++i) put(!four ? v : i % 2 == 0 ? v >> 4 : v & 0x0F);
    } else if (v == 0) {
      x = 0;
      ++y;
    } else if (v == 1) {
      break;
    } else if (v == 2) {
      std::uint8_t dx = 0, dy = 0;
      if (!next(dx) || !next(dy)) break;
      x += dx;
      y += dy;
    } else {
      std::uint8_t b = 0;
      bool ended = false;
      for (int i = 0; i < v && !ended; ++i) {
        // RLE4 reads a byte for every second pixel. Bytes past the width are read too, or the next
        // code would be taken from the wrong place.
        if ((!four || i % 2 == 0) && !next(b))
          ended = true;
        else if (x < width)
          put(!four ? b : i % 2 == 0 ? b >> 4 : b & 0x0F);
      }
      // Absolute runs fill an even number of bytes: 6 pixels of RLE4 take 3 bytes and one of
      // padding.
      const int bytes = four ? (v + 1) / 2 : v;
      if (ended || (bytes % 2 == 1 && !next(b))) break;
    }
  }
  return out;
}

// y counts from the top of the picture. The casts keep the low 8 bits: x 100, y 50 gives 750, kept
// as 238, then 98 and 170.
Colour plain_colour(std::int32_t x, std::int32_t y) {
  return {static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(x ^ (y >> 3)),
          static_cast<std::uint8_t>(x / 5 + y * 3)};
}

void write_plain_tile(const std::string& path, std::int32_t width, std::int32_t height, bool top_down) {
  // Rows are padded to a multiple of 4 bytes: a width of 33 gives 99, then 100.
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  const Bytes head = headers(width, top_down ? -height : height, 24, Compression::Rgb, 0,
                             stride * static_cast<std::size_t>(height));
  std::ofstream out(std::filesystem::path(std::u8string(path.begin(), path.end())),
                    std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // One buffer serves each row in turn, so a large tile needs little memory; its padding stays
  // zero.
  Bytes row(stride, 0);
  for (std::int32_t r = 0; r < height && out; ++r) {
    // Without top_down the bottom row is stored first: with 3 rows, r 0 is y 2. Both layouts show
    // the same picture.
    const std::int32_t y = top_down ? r : height - 1 - r;
    for (std::int32_t x = 0; x < width; ++x) {
      const Colour c = plain_colour(x, y);
      row[3 * static_cast<std::size_t>(x)] = c.blue;
      row[3 * static_cast<std::size_t>(x) + 1] = c.green;
      row[3 * static_cast<std::size_t>(x) + 2] = c.red;
    }
    out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  }
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace ti::crafted
