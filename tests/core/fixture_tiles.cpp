/*
 * Builds BMP files of 5 x 3 pixels from a table of header sizes, depths, compressions and row
 * orders. fill_fixture sets the format fields, colours and pixel data of a layout;
 * tiles_of_every_kind adds the dimensions, turns the rows round for top-down kinds and only then
 * produces the bytes. tiles_at_the_edges starts from those finished layouts and changes the
 * declared size or the RLE stream. Everything is computed from constants and positions, so
 * repeated calls give the same tiles.
 */
#include "core/fixture_tiles.h"

#include <stdexcept>

namespace ti::test {
namespace {

// The two RLE streams below are written out by hand for this width and height, so a change here
// means rewriting them as well.
constexpr std::int32_t kWidth = 5;
constexpr std::int32_t kHeight = 3;

// The casts wrap, but 9 and 5 are odd, so none of the first three bytes repeats even within 256
// entries. Entry 255 gets 2296 mod 256 = 248, then 0, then 1278 mod 256 = 254.
std::vector<ColourEntry> distinct_palette(int entries) {
  std::vector<ColourEntry> table;
  for (int i = 0; i < entries; ++i)
    table.push_back({static_cast<std::uint8_t>(i * 9 + 1), static_cast<std::uint8_t>(255 - i),
                     static_cast<std::uint8_t>(i * 5 + 3), static_cast<std::uint8_t>(i & 1)});
  return table;
}

// 5 x 3 RLE8: bottom row a run and an absolute run; middle row a delta and a
// run cut at the row's end; top row an odd absolute run (padded); then the end.
const Bytes kRle8Stream = {
    2, 1, 0, 3, 2, 3, 4,  0,  // row 0: 1 1 2 3 4
    0, 0,                     // end of line
    0, 2, 1, 0, 9, 5,         // row 1: delta right 1, nine 5s cut to four
    0, 0,                     // end of line
    0, 5, 6, 7, 8, 9, 10, 0,  // row 2: 6 7 8 9 10
    0, 1,                     // end of bitmap
};

// 5 x 3 RLE4: the same shapes with nibbles.
const Bytes kRle4Stream = {
    3, 0x12, 0,    2,    0x34, 0,     // row 0: 1 2 1 3 4
    0, 0,                             // end of line
    0, 2,    2,    0,    3,    0x56,  // row 1: delta right 2, then 5 6 5
    0, 0,                             // end of line
    0, 5,    0x78, 0x9A, 0xB0, 0,     // row 2: 7 8 9 10 11
    0, 1,                             // end of bitmap
};

// The rows of kKinds fill these fields by position, so their order matters. In compression, 0 is
// plain rows, 1 RLE8, 2 RLE4 and 3 bit fields.
struct KindRecipe {
  const char* name;
  std::uint32_t header_size;
  int bits;
  std::uint32_t compression;
  bool top_down;
};

// Names must be unique, since tile_of_kind returns the first match. Top-down rows use only
// compression 0 or 3: turning them round relies on rows of equal length, which an RLE stream does
// not have.
const KindRecipe kKinds[] = {
    {"Core1", 12, 1, 0, false},         {"Core4", 12, 4, 0, false},
    {"Core8", 12, 8, 0, false},         {"Core24", 12, 24, 0, false},
    {"Info1", 40, 1, 0, false},         {"Info4", 40, 4, 0, false},
    {"Info8", 40, 8, 0, false},         {"Info16", 40, 16, 0, false},
    {"Info24", 40, 24, 0, false},       {"Info32", 40, 32, 0, false},
    {"Info16Fields", 40, 16, 3, false}, {"Info32Fields", 40, 32, 3, false},
    {"Info8Rle", 40, 8, 1, false},      {"Info4Rle", 40, 4, 2, false},
    {"V2_16Fields", 52, 16, 3, false},  {"V3_32Fields", 56, 32, 3, false},
    {"V4_8", 108, 8, 0, false},         {"V4_24", 108, 24, 0, false},
    {"V4_16Fields", 108, 16, 3, false}, {"V4_8Rle", 108, 8, 1, false},
    {"V5_4", 124, 4, 0, false},         {"V5_32", 124, 32, 0, false},
    {"V5_32Fields", 124, 32, 3, false}, {"V5_4Rle", 124, 4, 2, false},
    {"TopDown1", 40, 1, 0, true},       {"TopDown8", 40, 8, 0, true},
    {"TopDown24", 40, 24, 0, true},     {"TopDown16Fields", 40, 16, 3, true},
    {"TopDownV5_32", 124, 32, 0, true},
};

// Lowest byte first, whatever the host's order. Each byte is widened before its shift, as a value
// from 0x80 up moved by 24 would not fit a signed int. Needs four bytes from `at` on.
std::uint32_t le32_at(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

}  // namespace

// Header size, width and height are left to the caller. Palette and masks are cleared first, so a
// layout used before for another depth carries nothing over.
void fill_fixture(BmpFile& f, int bits, std::uint32_t compression) {
  f.bit_count = static_cast<std::uint16_t>(bits);
  f.compression = compression;
  f.palette.clear();
  f.masks.reset();
  const bool known_depth = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
  if (bits >= 1 && bits <= 8) f.palette = distinct_palette(1 << bits);
  // Masks of 5, 6 and 5 bits for 16-bit pixels, and of 10 bits each for 32-bit ones, where no
  // colour lines up with a whole byte.
  if (compression == 3 && bits == 16) f.masks = std::array<std::uint32_t, 4>{0xF800, 0x07E0, 0x001F, 0};
  if (compression == 3 && bits == 32)
    f.masks = std::array<std::uint32_t, 4>{0x000003FF, 0x000FFC00, 0x3FF00000, 0};

  if (compression == 1 && bits == 8) {
    f.pixels = kRle8Stream;
  } else if (compression == 2 && bits == 4) {
    f.pixels = kRle4Stream;
  } else if (known_depth) {
    f.pixels = pack_rows(kWidth, kHeight, bits, [bits](std::int32_t x, std::int32_t y) {
      // The factor spreads a small number over all four bytes: pixel (1, 0) gives 8 * 0x01030507 =
      // 0x08182838. The largest number is 35, and 35 * 7 = 245 still fits a byte, so nothing
      // carries over.
      const std::uint32_t v = static_cast<std::uint32_t>(x * 7 + y * 3 + 1) * 0x01030507u;
      // Shifting a 32-bit one by 32 is undefined, so full-width pixels skip the mask. At 4 bits
      // the example above keeps 8.
      return bits >= 32 ? v : v & ((1u << bits) - 1);
    });
  } else {
    // A depth the loader refuses: enough arbitrary bytes for rows of up to 64 bits a pixel.
    f.pixels.assign(static_cast<std::size_t>(kHeight) * kWidth * 8, 0x5A);
  }
  f.image_size = static_cast<std::uint32_t>(f.pixels.size());
}

std::vector<KindFixture> tiles_of_every_kind() {
  std::vector<KindFixture> out;
  for (const KindRecipe& k : kKinds) {
    KindFixture fx;
    fx.name = k.name;
    fx.layout.header_size = k.header_size;
    fx.layout.width = kWidth;
    fx.layout.height = kHeight;
    fill_fixture(fx.layout, k.bits, k.compression);
    if (k.top_down) {
      // The same rows stored from the top.
      const std::size_t stride = fx.layout.pixels.size() / kHeight;
      Bytes flipped;
      for (int r = kHeight - 1; r >= 0; --r)
        flipped.insert(flipped.end(), fx.layout.pixels.begin() + static_cast<std::ptrdiff_t>(stride) * r,
                       fx.layout.pixels.begin() + static_cast<std::ptrdiff_t>(stride) * (r + 1));
      fx.layout.pixels = flipped;
      // A negative height is how a BMP header says that its first stored row is the top one.
      fx.layout.height = -kHeight;
    }
    fx.bytes = fx.layout.bytes();
    fx.rle = k.compression == 1 || k.compression == 2;
    // The file header keeps the offset of the pixel data at byte 10, so this is read from the
    // finished bytes and not worked out again.
    fx.pixels_at = le32_at(fx.bytes, 10);
    // 14 bytes of file header, then the info header. Only the 40-byte header has its three masks
    // after it, 12 bytes more: 14 + 40 + 12 = 66 for Info16Fields, but 14 + 108 = 122 for
    // V4_16Fields, whose header contains them.
    fx.table_at = 14 + k.header_size + (k.header_size == 40 && k.compression == 3 ? 12 : 0);
    out.push_back(std::move(fx));
  }
  return out;
}

std::vector<std::pair<std::string, Bytes>> tiles_at_the_edges() {
  std::vector<std::pair<std::string, Bytes>> out;
  for (const KindFixture& fx : tiles_of_every_kind()) {
    // Changes only the declared size and keeps the pixel data made for 5 x 3, so the header and
    // the data may disagree.
    const auto variant = [&](const std::string& suffix, std::int32_t width, std::int32_t height) {
      BmpFile f = fx.layout;
      f.width = width;
      f.height = height;
      out.emplace_back(fx.name + "-" + suffix, f.bytes());
    };
    // Keeps the row order in the one-row variant: a top-down kind gets height -1, the others 1.
    const std::int32_t sign = fx.layout.height < 0 ? -1 : 1;
    variant("width0", 0, fx.layout.height);
    variant("height0", fx.layout.width, 0);
    variant("width1", 1, fx.layout.height);
    variant("height1", fx.layout.width, sign);
    // The 12-byte header stores its size in unsigned fields and cannot express a negative height,
    // and RLE pictures are defined bottom up only.
    if (fx.layout.header_size != 12 && !fx.rle) variant("flipped", fx.layout.width, -fx.layout.height);
    if (fx.rle) {
      BmpFile f = fx.layout;
      const Bytes delta = {0, 2, 200, 0};  // far past the row's end
      f.pixels.insert(f.pixels.begin(), delta.begin(), delta.end());
      out.emplace_back(fx.name + "-delta", f.bytes());
      // Still the layout with the delta in front, so here the jump happens in a picture without
      // any columns.
      f.width = 0;
      out.emplace_back(fx.name + "-delta-width0", f.bytes());
    }
  }
  return out;
}

KindFixture tile_of_kind(const std::string& name) {
  // The loop keeps the returned vector alive until it ends, and the fixture is copied out before
  // that. Every call builds all the kinds again.
  for (KindFixture& fx : tiles_of_every_kind())
    if (fx.name == name) return fx;
  throw std::invalid_argument("no fixture kind " + name);
}

}  // namespace ti::test
