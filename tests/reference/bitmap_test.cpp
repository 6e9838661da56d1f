/*
 * Checks the reference Bitmap in both directions: files built in memory are decoded, drawn and
 * compared with colours the tests work out themselves, then encoded and decoded again to show what
 * survives. make_fixture supplies uncompressed files with their expected 5-6-5 colours, and
 * kVariants runs them over header sizes, depths, bit fields and row orders. RLE streams are held
 * to hand-written indices and, for random streams, to a pixel-by-pixel reading. Failing loads are
 * matched by their message. Expected colours run from the top row down while Bitmap hands out rows
 * from the bottom, so the helpers settle the order before comparing.
 */
#include "reference/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/bmp/image16.h"
#include "core/crafted_tiles.h"
#include "core/messages.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::BmpFile;
using test::Bytes;

constexpr std::int32_t kW = 5;  // odd, so every depth pads its rows
constexpr std::int32_t kH = 3;

// Channels are cut, not rounded: red 174 becomes 174 >> 3 = 21. Expected values rely on the
// drawing code cutting the same way.
std::uint16_t rgb565(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// Distinct colours for every pixel of the small fixtures.
unsigned red_at(int x, int y) { return static_cast<unsigned>(40 * x + 7 * y) & 0xFF; }
unsigned green_at(int x, int y) { return static_cast<unsigned>(255 - 30 * y - 3 * x) & 0xFF; }
// Over the 5 by 3 fixture the sum runs from 100 to 202, so the mask changes nothing there.
unsigned blue_at(int x, int y) { return static_cast<unsigned>(17 * (x + y) + 100) & 0xFF; }

// One kind of BMP file to test. The header size and the compression are the raw numbers stored in
// the file: 12 is a core header, and compression 0 is plain rows and 3 is bit fields.
struct Variant {
  std::string name;
  std::uint32_t header_size;
  int bits;
  std::uint32_t compression;
  bool top_down = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures instead of
// the struct's raw bytes.
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
std::string variant_name(const ::testing::TestParamInfo<Variant>& info) { return info.param.name; }

// A fixture file for the variant, and the 5-6-5 colour each pixel must draw as.
struct Fixture {
  Bytes file;
  std::vector<std::uint16_t> expected;  // row by row from the top
};

// Each branch sets `value`, the raw number stored for a pixel, and fills `expected` with the
// colour it must draw as, without calling the code under test. Both count y from the top, as
// pack_rows does when it asks for a value, so the two stay in step.
Fixture make_fixture(const Variant& v) {
  BmpFile f;
  f.header_size = v.header_size;
  f.width = kW;
  // A negative height is how a BMP file says that its top row is stored first.
  f.height = v.top_down ? -kH : kH;
  f.bit_count = static_cast<std::uint16_t>(v.bits);
  f.compression = v.compression;
  Fixture out;
  std::function<std::uint32_t(int, int)> value;
  if (v.bits <= 8) {
    // The table is full for the depth: 2, 16 or 256 entries.
    const int entries = 1 << v.bits;
    for (int i = 0; i < entries; ++i)
      f.palette.push_back({static_cast<std::uint8_t>(i * 9), static_cast<std::uint8_t>(255 - i),
                           static_cast<std::uint8_t>(i * 5 + 3), 0});
    // The step of 2 a row shifts the pattern: at 4 bits, pixel (4, 2) has index 8, while at 1 bit
    // the remainder brings it back to 0.
    value = [entries](int x, int y) { return static_cast<std::uint32_t>((x + 2 * y) % entries); };
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const auto& e = f.palette[static_cast<std::size_t>((x + 2 * y) % entries)];
        out.expected.push_back(rgb565(e.red, e.green, e.blue));
      }
  } else if (v.bits == 16 && v.compression == 3) {
    // These masks are the 5-6-5 layout itself, so the stored number must come out of the drawing
    // unchanged.
    f.masks = std::array<std::uint32_t, 4>{0xF800, 0x07E0, 0x001F, 0};
    value = [](int x, int y) {
      return static_cast<std::uint32_t>(0x1234 + 0x0F0F * x + 0x3001 * y) & 0xFFFF;
    };
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) out.expected.push_back(static_cast<std::uint16_t>(value(x, y)));
  } else if (v.bits == 16) {
    // 5-5-5: each channel's five bits, green widened to six by repeating its top bit.
    value = [](int x, int y) {
      return (red_at(x, y) >> 3) << 10 | (green_at(x, y) >> 3) << 5 | blue_at(x, y) >> 3;
    };
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // For example, green 183 gives g5 = 22, which widens to 44 | 1 = 45.
        const unsigned g5 = green_at(x, y) >> 3;
        out.expected.push_back(static_cast<std::uint16_t>((red_at(x, y) >> 3) << 11 |
                                                          (g5 << 1 | g5 >> 4) << 5 | blue_at(x, y) >> 3));
      }
  } else if (v.bits == 32 && v.compression == 3) {
    // Ten bits a channel, blue at the top: each keeps its top five or six bits.
    f.masks = std::array<std::uint32_t, 4>{0x000003FF, 0x000FFC00, 0x3FF00000, 0};
    value = [](int x, int y) {
      // The bits filled in below each eight-bit value must be dropped in drawing. Red 174 is
      // stored as 174 * 4 + 3 = 699, whose top five bits are 21, the same as 174 >> 3.
      return (red_at(x, y) << 2 | 3) | (green_at(x, y) << 2 | 1) << 10 | (blue_at(x, y) << 2) << 20;
    };
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        out.expected.push_back(rgb565(red_at(x, y), green_at(x, y), blue_at(x, y)));
  } else {
    value = [](int x, int y) {
      // The 0xAB lands in the fourth byte of a 32-bit pixel, which must not affect the colour. At
      // 24 bits pack_rows writes three bytes and drops it.
      return blue_at(x, y) | green_at(x, y) << 8 | red_at(x, y) << 16 | 0xAB000000u;
    };
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        out.expected.push_back(rgb565(red_at(x, y), green_at(x, y), blue_at(x, y)));
  }
  f.pixels = test::pack_rows(kW, kH, v.bits, value);
  if (v.top_down) {
    // Rows stored from the top: reverse the bottom-up rows.
    const std::size_t stride = f.pixels.size() / kH;
    // Whole rows are moved with their padding, so the stride stays the same and `expected`, which
    // runs from the top, needs no change.
    Bytes flipped;
    for (int r = kH - 1; r >= 0; --r)
      flipped.insert(flipped.end(), f.pixels.begin() + static_cast<long>(stride) * r,
                     f.pixels.begin() + static_cast<long>(stride) * (r + 1));
    f.pixels = flipped;
  }
  // The real size is stored because saving writes it too, and the round-trip test compares whole
  // files byte for byte.
  f.image_size = static_cast<std::uint32_t>(f.pixels.size());
  out.file = f.bytes();
  return out;
}

// Draws the picture at the origin of an image of its own size and reads it back top row first, the
// order of Fixture::expected.
std::vector<std::uint16_t> drawn_pixels(const Bitmap& b) {
  Image16 image(b.width(), b.height());
  draw(image, b, 0, 0);
  std::vector<std::uint16_t> out;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) out.push_back(image.pixel(x, y));
  return out;
}

// EXPECT is used because ASSERT cannot stand in a function that returns a value. After a failed
// decode the caller gets an empty bitmap, which is why some tests assert that it is not empty
// before going on.
Bitmap decoded(Bytes bytes) {
  Bitmap b;
  EXPECT_EQ(b.decode(std::move(bytes)), DecodeStatus::Ok);
  return b;
}

// Every row's pixel bytes (without the row padding), bottom row first.
Bytes row_bytes(const Bitmap& b) {
  Bytes out;
  // Rounds the row's bits up to whole bytes: 5 pixels take 1 byte at 1 bit, 3 bytes at 4 bits and
  // 15 at 24 bits, where the stride is 16.
  const std::size_t used = (static_cast<std::size_t>(b.width()) * b.bit_count() + 7) / 8;
  for (int y = 0; y < b.height(); ++y)
    out.insert(out.end(), b.row_from_bottom(y), b.row_from_bottom(y) + used);
  return out;
}

// Carries no state of its own; it exists so that the TEST_P bodies below run once for each row of
// kVariants.
class BitmapVariants : public ::testing::TestWithParam<Variant> {};

TEST_P(BitmapVariants, LoadsAtItsOwnDepthAndDrawsItsColours) {
  const Variant& v = GetParam();
  const Fixture fx = make_fixture(v);
  const Bitmap b = decoded(fx.file);
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b.width(), kW);
  EXPECT_EQ(b.height(), kH);
  EXPECT_EQ(b.bit_count(), v.bits);
  EXPECT_EQ(static_cast<std::uint32_t>(b.compression()), v.compression);
  EXPECT_EQ(b.header_kind() == HeaderKind::Core, v.header_size == 12);
  // make_fixture sets no resolution, so 2835 is what BmpFile gives by itself. A core header has no
  // field for it and reads back as 0.
  EXPECT_EQ(b.x_pixels_per_metre(), v.header_size == 12 ? 0 : 2835);
  EXPECT_EQ(drawn_pixels(b), fx.expected);
}

TEST_P(BitmapVariants, SavedAndLoadedAgainGivesTheSamePixels) {
  const Variant& v = GetParam();
  const Fixture fx = make_fixture(v);
  const Bitmap b = decoded(fx.file);
  const Bytes saved = encode_bitmap(b);
  const Bitmap again = decoded(saved);
  EXPECT_EQ(again.width(), kW);
  EXPECT_EQ(again.height(), kH);
  EXPECT_EQ(again.bit_count(), v.bits);
  // row_bytes goes through row_from_bottom, so a top-down source compares equal to its saved file
  // even though the rows are stored in the other order.
  EXPECT_EQ(row_bytes(again), row_bytes(b));
  EXPECT_EQ(drawn_pixels(again), fx.expected);
  // Headers: a core header stays a core header; everything else becomes 40 bytes.
  const std::uint32_t header = saved[14] | static_cast<std::uint32_t>(saved[15]) << 8;
  EXPECT_EQ(header, v.header_size == 12 ? 12u : 40u);
  EXPECT_EQ(again.masks(), b.masks());
  // Longer headers shrink to 40 bytes and top-down rows are turned over on saving, so those files
  // are expected to differ from their source.
  if (v.header_size == 40 && !v.top_down) {
    EXPECT_EQ(saved, fx.file) << "a plain 40-byte file is written as it was";
  }
}

// The columns are name, header size, bits a pixel, compression and row order. Bit fields appear at
// 16 and 32 bits alone, the depths the format allows them for.
const Variant kVariants[] = {
    {"Core1", 12, 1, 0},
    {"Core4", 12, 4, 0},
    {"Core8", 12, 8, 0},
    {"Core24", 12, 24, 0},
    {"Info1", 40, 1, 0},
    {"Info4", 40, 4, 0},
    {"Info8", 40, 8, 0},
    {"Info16", 40, 16, 0},
    {"Info24", 40, 24, 0},
    {"Info32", 40, 32, 0},
    {"Info16Fields", 40, 16, 3},
    {"Info32Fields", 40, 32, 3},
    {"V4_8", 108, 8, 0},
    {"V4_24", 108, 24, 0},
    {"V4_16Fields", 108, 16, 3},
    {"V5_4", 124, 4, 0},
    {"V5_32", 124, 32, 0},
    {"V5_32Fields", 124, 32, 3},
    {"TopDown8", 40, 8, 0, true},
    {"TopDown24", 40, 24, 0, true},
    {"TopDown16Fields", 40, 16, 3, true},
    {"TopDownV5_32", 124, 32, 0, true},
};
INSTANTIATE_TEST_SUITE_P(AllKinds, BitmapVariants, ::testing::ValuesIn(kVariants), variant_name);

// At 16 bits white is 0x7FFF, five bits a channel. It reaches 0xFFFF because green 31 widens to
// 63; a plain shift would give 62 and the colour 0xFFDF.
TEST(BitmapColours, WhiteAndBlackAreExactAtEveryDepth) {
  for (const int bits : {16, 24, 32}) {
    const std::uint32_t white = bits == 16 ? 0x7FFF : 0xFFFFFF;
    const BmpFile f = test::picture(2, 1, bits, [&](int x, int) { return x == 0 ? white : 0u; });
    EXPECT_EQ(drawn_pixels(decoded(f.bytes())), (std::vector<std::uint16_t>{0xFFFF, 0x0000})) << bits;
  }
}

TEST(BitmapColours, AnIndexBeyondTheTableDrawsBlack) {
  BmpFile f = test::picture(
      3, 1, 8, [](int x, int) { return std::uint32_t{x == 2 ? 200u : static_cast<unsigned>(x)}; });
  // Entries are given as blue, green, red, reserved. Pixel values are 0, 1 and 200, so the last
  // one points far past these two.
  f.palette = {{255, 255, 255, 0}, {0, 0, 255, 0}};  // white, red
  EXPECT_EQ(drawn_pixels(decoded(f.bytes())), (std::vector<std::uint16_t>{0xFFFF, 0xF800, 0x0000}));
}

TEST(BitmapColours, TheTableIsBoundedByThePixelOffset) {
  // Two entries declared by the offset though the depth allows 256.
  BmpFile f = test::picture(2, 1, 8, [](int x, int) { return static_cast<std::uint32_t>(x); });
  // A count of 0 stands for the full 256 entries in a BMP header. The pixels start at 14 + 40 + 2
  // * 4 = 62, which leaves room for two entries, and the loader must stop there rather than read
  // pixels as colours.
  f.colours_used = 0;
  f.palette = {{0, 0, 0, 0}, {255, 0, 0, 0}};  // black, blue
  const Bitmap b = decoded(f.bytes());
  EXPECT_EQ(b.colour_table().size(), 2u);
  EXPECT_EQ(drawn_pixels(b), (std::vector<std::uint16_t>{0x0000, 0x001F}));
}

// Zero length is a valid picture, not an error, and saving it must produce a zero-length file
// again.
TEST(BitmapLoad, AZeroLengthFileIsAnEmptyPicture) {
  test::TempDir dir;
  test::write_file(dir.file("empty.bmp"), {});
  Bitmap b;
  load_bitmap(dir.file("empty.bmp"), b);
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(encode_bitmap(b).empty());
  save_bitmap(b, dir.file("copy.bmp"));
  EXPECT_TRUE(test::read_file(dir.file("copy.bmp")).empty());
}

TEST(BitmapLoad, ALoadReplacesEverythingOfThePreviousPicture) {
  test::TempDir dir;
  test::write_file(dir.file("a.bmp"), make_fixture({"", 40, 8, 0}).file);
  test::write_file(dir.file("b.bmp"), make_fixture({"", 12, 24, 0}).file);
  test::write_file(dir.file("empty.bmp"), {});
  Bitmap b;
  load_bitmap(dir.file("a.bmp"), b);
  load_bitmap(dir.file("b.bmp"), b);
  EXPECT_EQ(b.bit_count(), 24);
  // The first picture had 256 entries and a 24-bit one has none, so entries left over from the
  // earlier load would show here.
  EXPECT_TRUE(b.colour_table().empty());
  EXPECT_EQ(b.header_kind(), HeaderKind::Core);
  EXPECT_EQ(drawn_pixels(b), make_fixture({"", 12, 24, 0}).expected);
  load_bitmap(dir.file("empty.bmp"), b);
  EXPECT_TRUE(b.empty());
  EXPECT_THROW(load_bitmap(dir.file("missing.bmp"), b), Error);
  EXPECT_TRUE(b.empty());
}

// The source has a 124-byte header and a table of 16 entries, fewer than 8 bits allow. Resolution,
// important colours and the short table must survive the change to a 40-byte header.
TEST(BitmapSave, KeepsTheFieldsOfTheSource) {
  BmpFile f = test::picture(3, 2, 8, [](int x, int y) { return static_cast<std::uint32_t>(x + 3 * y); });
  f.header_size = 124;
  f.x_ppm = 3780;
  f.y_ppm = 1234;
  f.colours_important = 5;
  f.palette = test::grey_palette(16);
  const Bytes saved = encode_bitmap(decoded(f.bytes()));

  BmpFile expected = f;  // the same picture with a 40-byte header
  expected.header_size = 40;
  // The saved header holds the true size whatever the source said: a 3-pixel row pads to 4 bytes,
  // so two rows make 8.
  expected.image_size = static_cast<std::uint32_t>(f.pixels.size());
  EXPECT_EQ(saved, expected.bytes());
}

// The table takes 16 * 3 = 48 bytes, so the pixels start at 14 + 12 + 48 = 74. A fourth byte
// written for each entry would shift them and break the comparison.
TEST(BitmapSave, ACoreHeaderIsWrittenBackWithThreeByteEntries) {
  BmpFile f = test::picture(4, 2, 4, [](int x, int y) { return static_cast<std::uint32_t>(x * 4 + y); });
  f.header_size = 12;
  f.palette = test::grey_palette(16);
  const Bytes file = f.bytes();
  EXPECT_EQ(encode_bitmap(decoded(file)), file);
}

// RLE streams, decoded, against the pixels each must give.
using test::RleCase;

// Runs its TEST_P body once for each stream in kRleCases.
class RleDecoding : public ::testing::TestWithParam<RleCase> {};

TEST_P(RleDecoding, GivesThePixelsAndKeepsTheBytes) {
  const RleCase& c = GetParam();
  const Bytes file = test::rle_file(c);
  const Bitmap b = decoded(file);
  ASSERT_FALSE(b.empty());
  EXPECT_TRUE(b.is_rle());
  // palette_indices reads the decoded rows from the top, the order in which the cases list their
  // indices.
  EXPECT_EQ(test::palette_indices(b), c.indices);
  EXPECT_EQ(encode_bitmap(b), file) << "an RLE picture is written as its bytes";
}

// The fields are name, bits, width, height, stream and indices. A stream starts at the bottom row
// but the indices start at the top, so the first run ends up in the last row. In Rle8Delta, index
// 6 is put at the bottom left, the position moves from x = 1 to x = 2 and up one row, and 9 is put
// there: top row 0 0 9, bottom row 6 0 0.
const RleCase kRleCases[] = {
    // Bottom row: a run of 3 of index 5 and an absolute run 1 2 3 (padded); then the top row.
    {"Rle8RunsAndAbsolute",
     8,
     6,
     2,
     {3, 5, 0, 3, 1, 2, 3, 0, 0, 0, 6, 7, 0, 1},
     {7, 7, 7, 7, 7, 7, 5, 5, 5, 1, 2, 3}},
    // A run longer than the row is cut at its end; the next row is reached by end-of-line only.
    {"Rle8RunCutAtRowEnd", 8, 3, 2, {10, 4, 0, 0, 2, 8, 0, 1}, {8, 8, 0, 4, 4, 4}},
    // A delta moves right 1 and up 1; skipped pixels keep index 0.
    {"Rle8Delta", 8, 3, 2, {1, 6, 0, 2, 1, 1, 1, 9, 0, 1}, {0, 0, 9, 6, 0, 0}},
    // Deltas and runs past the top of the picture draw nothing more.
    {"Rle8PastThePicture", 8, 2, 1, {2, 3, 0, 2, 0, 5, 4, 9, 0, 1}, {3, 3}},
    // No end-of-bitmap: what was given stays.
    {"Rle8NoEndMarker", 8, 2, 2, {2, 1}, {0, 0, 1, 1}},
    // A stream that stops inside an absolute run keeps the pixels before it.
    {"Rle8TruncatedAbsolute", 8, 4, 1, {0, 4, 1, 2}, {1, 2, 0, 0}},
    // RLE4: a run alternates the two nibbles; an absolute run of 3 takes 2 bytes.
    {"Rle4RunsAndAbsolute",
     4,
     5,
     2,
     {5, 0x12, 0, 0, 0, 3, 0xAB, 0xC0, 0, 1},
     {10, 11, 12, 0, 0, 1, 2, 1, 2, 1}},
    {"Rle4OddAbsolutePadding", 4, 6, 1, {0, 5, 0x12, 0x34, 0x50, 0, 1, 0xEE, 0, 1}, {1, 2, 3, 4, 5, 14}},
    {"Rle4CutAndDelta", 4, 3, 2, {9, 0x79, 0, 0, 0, 2, 1, 0, 2, 0x44, 0, 1}, {0, 4, 4, 7, 9, 7}},
};
INSTANTIATE_TEST_SUITE_P(Streams, RleDecoding, ::testing::ValuesIn(kRleCases),
                         [](const auto& row) { return row.param.name; });

TEST(RleDecoding, AnyStreamGivesWhatReadingItPixelByPixelGives) {
  // The fixed seed gives the same 3000 files on each run, so a failing round can be repeated by
  // its number.
  test::Lcg random(12345);
  for (int round = 0; round < 3000; ++round) {
    const int bits = round % 2 == 0 ? 4 : 8;
    const BmpFile f = test::random_rle_file(random, bits, {19, 6, 30, 5, 2, 9, 25});
    const std::int32_t width = f.width, height = f.height;
    Bitmap b;
    // Streams that are cut short or run past the picture must still decode with status Ok.
    ASSERT_EQ(b.decode(f.bytes()), DecodeStatus::Ok);
    // The stream read one pixel at a time, the plainest way: what the
    // decoder must give for any stream.
    const std::vector<std::uint8_t> want = crafted::rle_indices(f.bytes(), 0, width);
    // Here y counts from the bottom for both sides: `want` follows the stream's own order, so y *
    // width + x finds the pixel without turning the rows over.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* row = b.row_from_bottom(y);
        // At 4 bits a byte holds two pixels, the left one in the high half: x = 4 is the high half
        // of byte 2 and x = 5 the low half.
        const unsigned got = bits == 8 ? row[x] : x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
        ASSERT_EQ(got, want[static_cast<std::size_t>(y * width + x)])
            << "round " << round << " at " << x << ", " << y;
      }
  }
}

using test::load_message;

using test::with_field;

// Each case damages one good file. The offsets are those of the BMP header: 10 pixel offset, 14
// header size, 18 width, 22 height, 26 planes, 28 bits, 30 compression and 46 colours used. A
// trailing 2 marks a 16-bit field. Huge sizes in a plain file must be reported as missing pixels,
// whereas the RLE picture, whose size the file's length does not limit, must report that memory
// ran out.
TEST(BitmapLoadFailures, EachGivesItsMessage) {
  const Bytes good = make_fixture({"", 40, 24, 0}).file;
  const Bytes good8 = make_fixture({"", 40, 8, 0}).file;
  const Bytes good_fields = make_fixture({"", 40, 16, 3}).file;
  const std::string short_read = "Stream read error";
  const std::string not_valid = "Bitmap image is not valid";

  const struct {
    std::string name;
    Bytes file;
    std::string message;
  } cases[] = {
      {"one byte", Bytes{'B'}, short_read},
      {"file header only", Bytes(good.begin(), good.begin() + 14), short_read},
      {"half a header", Bytes(good.begin(), good.begin() + 30), short_read},
      {"pixels cut short", Bytes(good.begin(), good.end() - 1), short_read},
      {"colour table cut short", Bytes(good8.begin(), good8.begin() + 54 + 100), short_read},
      {"masks cut short", Bytes(good_fields.begin(), good_fields.begin() + 60), short_read},
      {"pixel offset past the end", with_field(good, 10, 100000), short_read},
      {"colour table of 2^32-1 entries", with_field(with_field(good8, 46, 0xFFFFFFFF), 10, 0), short_read},
      {"not BM", with_field(good, 0, 'B' | 'A' << 8, 2), not_valid},
      {"no planes", with_field(good, 26, 0, 2), not_valid},
      {"two planes", with_field(good, 26, 2, 2), not_valid},
      {"header of 64 bytes", with_field(good, 14, 64), not_valid},
      {"header of 0 bytes", with_field(good, 14, 0), not_valid},
      {"2 bits a pixel", with_field(good, 28, 2, 2), not_valid},
      {"0 bits a pixel", with_field(good, 28, 0, 2), not_valid},
      {"JPEG inside", with_field(good, 30, 4), not_valid},
      {"RLE8 at 24 bits", with_field(good, 30, 1), not_valid},
      {"bit fields at 24 bits", with_field(good, 30, 3), not_valid},
      {"negative width", with_field(good, 18, static_cast<std::uint32_t>(-5)), not_valid},
      {"height INT32_MIN", with_field(good, 22, 0x80000000u), not_valid},
      {"width INT32_MAX", with_field(good, 18, 0x7FFFFFFF), short_read},
      {"height INT32_MAX", with_field(good, 22, 0x7FFFFFFF), short_read},
      {"RLE bomb", test::rle_bomb(60000, 60000), test::out_of_memory_message()},
  };
  // load_message adds a remark when the bitmap still holds a picture, so this comparison also
  // checks that a failed load leaves it empty.
  for (const auto& c : cases) EXPECT_EQ(load_message(c.file), c.message) << c.name;
}

TEST(BitmapLoadFailures, CannotOpenNamesThePathAndTheReason) {
  test::TempDir dir;
  Bitmap b;
  const std::string missing = dir.file("12A18C215t.bmp");
  try {
    load_bitmap(missing, b);
    // Reached when nothing was thrown, so that a load which succeeds fails the test.
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + missing + "\". " + test::reason(test::Reason::MissingFile));
  }
  try {
    // On POSIX systems a folder can be opened for reading and fails only when read, yet the
    // message must still be that of a file that cannot be opened.
    load_bitmap(dir.str(), b);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + dir.str() + "\". " + test::reason(test::Reason::FolderAsFile));
  }
}

TEST(BitmapLoad, ZeroWidthOrHeightIsAPictureThatDrawsNothing) {
  for (const auto& [w, h] : {std::pair{0, 3}, std::pair{3, 0}}) {
    BmpFile f;
    f.width = w;
    f.height = h;
    const Bitmap b = decoded(f.bytes());
    // A picture without pixels is not the empty picture: it has headers, and saving must write
    // them.
    EXPECT_FALSE(b.empty());
    Image16 image(4, 4);
    draw(image, b, 0, 0);
    // A new image is white, so 0xFFFF shows that the drawing touched nothing here.
    EXPECT_EQ(image.pixel(0, 0), 0xFFFF);
    EXPECT_EQ(decoded(encode_bitmap(b)).width(), w);
  }
}

TEST(BitmapSave, WritesTheFileAtomically) {
  test::TempDir dir;
  const Fixture fx = make_fixture({"", 40, 24, 0});
  test::write_file(dir.file("t.bmp"), fx.file);
  Bitmap b;
  load_bitmap(dir.file("t.bmp"), b);
  // Written over its own file, the tile keeps its pixels.
  save_bitmap(b, dir.file("t.bmp"));
  // The source has a plain 40-byte header and bottom-up rows, so the rewritten file must match it
  // byte for byte.
  EXPECT_EQ(test::read_file(dir.file("t.bmp")), fx.file);
  // A folder standing at the target's name cannot be replaced by the file, so the save must throw.
  std::filesystem::create_directory(dir.path() / "folder.bmp");
  EXPECT_THROW(save_bitmap(b, dir.file("folder.bmp")), Error);
}

}  // namespace
}  // namespace ti
