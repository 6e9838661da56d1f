#include "core/jobs/sample_tiles.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

#include "core/bmp/bmp_format.h"
#include "core/files/file_io.h"
#include "core/files/paths.h"
#include "core/grid/fonctions_images.h"
#include "core/grid/grid.h"

namespace ti {
namespace {

// Odd, so n * kSpread runs once through every cell of the grid.
constexpr int kSpread = 2741;

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// Quadrants 1 to 4: red, green, blue and gold, hues far enough apart to
// tell a tile's quadrant at a glance in a mosaic or its overview.
constexpr std::array<Rgb, 4> kQuadrantColours = {Rgb{214, 40, 60}, Rgb{40, 170, 60}, Rgb{40, 90, 214},
                                                 Rgb{220, 190, 30}};

// The quadrant's colour, darker to the left of the grid and paler towards
// its top, so that neighbouring tiles differ and the grid reads as a map.
// Scaling and mixing with white keep the hue.
Rgb background(std::int32_t X, std::int32_t Z) {
  const Rgb base = kQuadrantColours[static_cast<std::size_t>(numero_image(X, Z) - 1)];
  const int shade = 110 + 145 * std::clamp(X, 0, kGridSide - 1) / (kGridSide - 1);
  const int white = 120 * std::clamp(Z, 0, kGridSide - 1) / (kGridSide - 1);
  const auto channel = [&](std::uint8_t c) {
    const int shaded = c * shade / 255;
    return static_cast<std::uint8_t>(shaded + (255 - shaded) * white / 255);
  };
  return {channel(base.red), channel(base.green), channel(base.blue)};
}

// Black digits on a light background, white ones on a dark one.
Rgb ink_on(Rgb back) {
  const int luma = (299 * back.red + 587 * back.green + 114 * back.blue) / 1000;
  return luma < 140 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
}

// Digits 0 to 9 in 3 x 5 cells, a row of three bits each, the left cell in
// the high bit.
constexpr std::array<std::array<std::uint8_t, 5>, 10> kGlyphs = {{
    {7, 5, 5, 5, 7},  // 0
    {2, 6, 2, 2, 7},  // 1
    {7, 1, 7, 4, 7},  // 2
    {7, 1, 7, 1, 7},  // 3
    {5, 5, 7, 1, 1},  // 4
    {7, 4, 7, 1, 7},  // 5
    {7, 4, 7, 5, 7},  // 6
    {7, 1, 1, 1, 1},  // 7
    {7, 5, 7, 5, 7},  // 8
    {7, 5, 7, 1, 7},  // 9
}};
constexpr int kGlyphWidth = 3;
constexpr int kGlyphHeight = 5;
// The overview shows a 240-pixel tile as 15 x 15 pixels: a cell of the
// lettering is a fifteenth of the tile, so that each is one of those pixels.
constexpr int kCellsAcross = 15;

// X over Z, each at least two digits, centred in the tile: which pixels of
// a row are ink.
class Lettering {
 public:
  Lettering(int size, std::int32_t X, std::int32_t Z) : size_(size), cell_(std::max(1, size / kCellsAcross)) {
    char text[16];
    for (const std::int32_t value : {X, Z}) {
      std::snprintf(text, sizeof text, "%02d", static_cast<int>(value));
      lines_.emplace_back(text);
    }
    const int lines = static_cast<int>(lines_.size());
    top_ = (size - (lines * (kGlyphHeight + 1) - 1) * cell_) / 2;
  }

  // Row y, counted from the top: 1 where a digit is, 0 elsewhere.
  void row(int y, std::vector<std::uint8_t>& out) const {
    out.assign(static_cast<std::size_t>(size_), 0);
    for (std::size_t l = 0; l < lines_.size(); ++l) {
      const int line_top = top_ + static_cast<int>(l) * (kGlyphHeight + 1) * cell_;
      if (y < line_top || y >= line_top + kGlyphHeight * cell_) continue;
      const auto glyph_row = static_cast<std::size_t>((y - line_top) / cell_);
      const std::string& line = lines_[l];
      const int width = (static_cast<int>(line.size()) * (kGlyphWidth + 1) - 1) * cell_;
      const int left = (size_ - width) / 2;
      for (std::size_t d = 0; d < line.size(); ++d) {
        if (line[d] < '0' || line[d] > '9') continue;
        const std::uint8_t bits = kGlyphs[static_cast<std::size_t>(line[d] - '0')][glyph_row];
        for (int gx = 0; gx < kGlyphWidth; ++gx) {
          if ((bits >> (kGlyphWidth - 1 - gx) & 1) == 0) continue;
          const int from = left + (static_cast<int>(d) * (kGlyphWidth + 1) + gx) * cell_;
          std::fill(out.begin() + std::clamp(from, 0, size_),
                    out.begin() + std::clamp(from + cell_, 0, size_), std::uint8_t{1});
        }
      }
    }
  }

 private:
  int size_;
  int cell_;
  int top_ = 0;
  std::vector<std::string> lines_;
};

// Runs of one colour index a row, each row ended by an end-of-line and the
// picture by an end-of-bitmap; a 4-bit run repeats one nibble.
void put_rle_row(const std::vector<std::uint8_t>& ink, int bits, bool last, std::vector<std::uint8_t>& out) {
  for (std::size_t x = 0; x < ink.size();) {
    std::size_t run = 1;
    while (x + run < ink.size() && run < 255 && ink[x + run] == ink[x]) ++run;
    const unsigned index = ink[x];
    out.push_back(static_cast<std::uint8_t>(run));
    out.push_back(static_cast<std::uint8_t>(bits == 4 ? index << 4 | index : index));
    x += run;
  }
  out.push_back(0);
  out.push_back(last ? 1 : 0);
}

// A row of colour indices (palette depths) or colours, as the file holds it.
void put_row(const std::vector<std::uint8_t>& ink, int bits, const std::array<Rgb, 2>& colours,
             std::uint8_t* row) {
  for (std::size_t x = 0; x < ink.size(); ++x) {
    const Rgb c = colours[ink[x]];
    switch (bits) {
      case 1: row[x / 8] |= static_cast<std::uint8_t>(ink[x] << (7 - x % 8)); break;
      case 4: row[x / 2] |= static_cast<std::uint8_t>(ink[x] << (x % 2 == 0 ? 4 : 0)); break;
      case 8: row[x] = ink[x]; break;
      case 16: {
        const std::uint32_t v = std::uint32_t{c.red} >> 3u << 10u | std::uint32_t{c.green} >> 3u << 5u |
                                std::uint32_t{c.blue} >> 3u;  // 5-5-5
        row[2 * x] = static_cast<std::uint8_t>(v);
        row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8u);
        break;
      }
      default: {
        const std::size_t at = x * static_cast<std::size_t>(bits / 8);
        row[at] = c.blue;
        row[at + 1] = c.green;
        row[at + 2] = c.red;
        break;
      }
    }
  }
}

}  // namespace

std::string sample_tile_name(int n) {
  const long long cell = static_cast<long long>(n % kGridCells) * kSpread % kGridCells;
  const long long round = n / kGridCells;
  // Decimal form "1", five digits of the round, four of the tile index.
  return tile_file_name(static_cast<std::int32_t>(cell), std::to_string(100000 + round % 100000));
}

std::vector<std::uint8_t> sample_tile_bytes(int n, const SampleOptions& o) {
  const int bits = o.bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    throw std::invalid_argument("bit depth must be 1, 4, 8, 16, 24 or 32");
  if (o.rle && bits != 4 && bits != 8) throw std::invalid_argument("RLE needs 4 or 8 bits");
  if (o.size < 1 || o.size > 65535) throw std::invalid_argument("size must be 1 to 65535");

  std::int32_t X = 0, Z = 0;
  extraire_coordonnees(sample_tile_name(n), X, Z);
  const Rgb back = background(X, Z);
  const std::array<Rgb, 2> colours = {back, ink_on(back)};
  const Lettering lettering(o.size, X, Z);

  // Index 0 is the background, 1 the digits.
  const int entries = bits <= 8 ? 1 << bits : 0;
  std::vector<std::uint8_t> table;
  for (int i = 0; i < entries; ++i) {
    const Rgb c = i < 2 ? colours[static_cast<std::size_t>(i)] : Rgb{};
    put32(table, static_cast<std::uint32_t>(c.red) << 16 | static_cast<std::uint32_t>(c.green) << 8 | c.blue);
  }

  std::vector<std::uint8_t> rows;
  std::vector<std::uint8_t> ink;
  if (o.rle) {
    for (int y = 0; y < o.size; ++y) {
      lettering.row(o.size - 1 - y, ink);
      put_rle_row(ink, bits, y + 1 == o.size, rows);
    }
  } else {
    const std::size_t stride =
        bmp::row_stride(static_cast<std::uint64_t>(o.size), static_cast<std::uint32_t>(bits));
    rows.resize(stride * static_cast<std::size_t>(o.size));
    for (int y = 0; y < o.size; ++y) {
      lettering.row(o.size - 1 - y, ink);
      put_row(ink, bits, colours, rows.data() + stride * static_cast<std::size_t>(y));
    }
  }

  bmp::Headers headers;
  headers.width = o.size;
  headers.height = o.size;
  headers.bit_count = static_cast<std::uint16_t>(bits);
  headers.compression = !o.rle ? Compression::Rgb : bits == 8 ? Compression::Rle8 : Compression::Rle4;
  headers.x_pixels_per_metre = 2835;  // 72 dots per inch
  headers.y_pixels_per_metre = 2835;
  headers.colours_used = static_cast<std::uint32_t>(entries);
  headers.table_bytes = table.size();
  headers.pixel_bytes = rows.size();
  std::vector<std::uint8_t> out;
  out.reserve(bmp::headers_size(headers) + table.size() + rows.size());
  bmp::write_headers(out, headers);
  out.insert(out.end(), table.begin(), table.end());
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

std::vector<std::string> write_sample_tiles(const std::string& folder, const SampleOptions& o) {
  std::vector<std::string> paths;
  paths.reserve(static_cast<std::size_t>(std::max(o.count, 0)));
  for (int n = 0; n < o.count; ++n) {
    paths.push_back(folder + kPathSeparator + sample_tile_name(n));
    write_file_atomically(paths.back(), sample_tile_bytes(n, o));
  }
  return paths;
}

}  // namespace ti
