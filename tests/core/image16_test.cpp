/*
 * Checks the 16-bit image in memory, the drawing of decoded pictures onto it and its saving to a
 * file. A new image is white (0xFFFF), which tells the pixels left alone from those drawn.
 * gradient builds the bytes of a BMP file and decodes them into a picture, while gradient565 works
 * out separately what its pixels must become in the image. The header checks read file_bytes(),
 * the same bytes save_image must write.
 */
#include "core/bmp/image16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "reference/bitmap.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::BmpFile;
using test::Bytes;

// The top byte is cast to unsigned before its shift: as an int, a value of 0x80 or more moved up
// 24 bits would run into the sign.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

// The headers take 14 + 40 bytes and the three colour masks 12, 66 in all; the pixels take 7696 x
// 7696 x 2 = 118456832, which makes 118456898.
TEST(Image16, TheFullSizeFileIsExactlyTheQuadrantImageLayout) {
  const Image16 image(7696, 7696);
  const auto bytes = image.file_bytes();
  ASSERT_EQ(bytes.size(), 118456898u);
  const std::uint8_t* h = bytes.data();
  EXPECT_EQ(h[0], 'B');
  EXPECT_EQ(h[1], 'M');
  const struct {
    std::size_t offset;
    int size;
    std::uint32_t value;
  } fields[] = {{2, 4, 118456898},  {6, 2, 0},       {8, 2, 0},      {10, 4, 66}, {14, 4, 40},
                {18, 4, 7696},      {22, 4, 7696},   {26, 2, 1},     {28, 2, 16}, {30, 4, 3},
                {34, 4, 118456832}, {38, 4, 0},      {42, 4, 0},     {46, 4, 0},  {50, 4, 0},
                {54, 4, 0xF800},    {58, 4, 0x07E0}, {62, 4, 0x001F}};
  for (const auto& f : fields) {
    const std::uint32_t got =
        f.size == 2 ? static_cast<std::uint32_t>(h[f.offset] | h[f.offset + 1] << 8) : le32(h + f.offset);
    EXPECT_EQ(got, f.value) << "offset " << f.offset;
  }
  // Every pixel white.
  const std::uint8_t* pixels = h + 66;
  const std::size_t n = bytes.size() - 66;
  EXPECT_EQ(pixels[0], 0xFF);
  // Comparing the bytes with themselves one place further on proves them all equal to the first,
  // just checked to be 0xFF.
  EXPECT_EQ(std::memcmp(pixels, pixels + 1, n - 1), 0);
}

// Three pixels of two bytes make 6, rounded up to 8 a row. The size field at offset 34 counts this
// padding too.
TEST(Image16, AnOddWidthPadsItsRowsToFourBytes) {
  Image16 image(3, 2);
  const auto bytes = image.file_bytes();
  EXPECT_EQ(bytes.size(), 66u + 2 * 8);
  EXPECT_EQ(le32(bytes.data() + 34), 16u);
}

// Each side fits in 32 bits, but the pixels would need 8 x 10^18 bytes. The failure must come as
// an Error with this message.
TEST(Image16, AnImageTooLargeForMemoryGivesOutOfSystemResources) {
  try {
    Image16 image(2000000000, 2000000000);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Out of system resources");
  }
}

// A 24-bit picture whose pixel (x, y) has red x, green y, blue 7.
Bitmap gradient(std::int32_t w, std::int32_t h) {
  BmpFile f;
  f.width = w;
  f.height = h;
  f.pixels = test::pack_rows(w, h, 24, [](int x, int y) {
    return 7u | static_cast<std::uint32_t>(y & 0xFF) << 8 | static_cast<std::uint32_t>(x & 0xFF) << 16;
  });
  Bitmap b;
  // EXPECT and not ASSERT, which GoogleTest allows only in functions that return void.
  EXPECT_EQ(b.decode(f.bytes()), DecodeStatus::Ok);
  return b;
}

// The low bits are cut off, not rounded: three of red and blue, two of green. Pixel (8, 4) gives 1
// << 11 | 1 << 5, or 0x0820, and blue 7 becomes 0.
std::uint16_t gradient565(int x, int y) {
  return static_cast<std::uint16_t>(((x & 0xFF) >> 3) << 11 | ((y & 0xFF) >> 2) << 5 | 7 >> 3);
}

struct ClipCase {
  std::string name;
  std::int64_t x, y;
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

class DrawClipping : public ::testing::TestWithParam<ClipCase> {};

TEST_P(DrawClipping, DrawsExactlyThePartInsideTheImage) {
  const ClipCase& c = GetParam();
  constexpr int kImage = 20, kPicW = 9, kPicH = 6;
  Image16 image(kImage, kImage);
  draw(image, gradient(kPicW, kPicH), c.x, c.y);
  for (int y = 0; y < kImage; ++y)
    for (int x = 0; x < kImage; ++x) {
      // Works backwards from the drawing: each image pixel is traced to the picture pixel that
      // should lie on it, if there is one.
      const std::int64_t px = x - c.x, py = y - c.y;
      const bool inside = px >= 0 && px < kPicW && py >= 0 && py < kPicH;
      const std::uint16_t want = inside ? gradient565(static_cast<int>(px), static_cast<int>(py)) : 0xFFFF;
      ASSERT_EQ(image.pixel(x, y), want) << "at " << x << ", " << y;
    }
}

// CutAllButOne leaves only the picture's last pixel, (8, 5), in the image's corner, and the two
// JustOutside cases lie one step past the last position that shows anything. FarAbove and FarRight
// don't fit in 32 bits. The extremes are halved so that the test's own subtraction can't overflow.
INSTANTIATE_TEST_SUITE_P(
    Positions, DrawClipping,
    ::testing::Values(ClipCase{"Inside", 3, 4}, ClipCase{"Corner", 0, 0}, ClipCase{"CutLeft", -4, 2},
                      ClipCase{"CutTop", 5, -3}, ClipCase{"CutRight", 15, 1}, ClipCase{"CutBottom", 2, 17},
                      ClipCase{"CutAllButOne", -8, -5}, ClipCase{"JustOutsideLeft", -9, 0},
                      ClipCase{"JustOutsideBelow", 0, 20}, ClipCase{"FarAbove", 0, -8053063440LL},
                      ClipCase{"FarRight", 4000000000LL, 0},
                      ClipCase{"Int64Min", INT64_MIN / 2, INT64_MIN / 2},
                      ClipCase{"Int64Max", INT64_MAX / 2, INT64_MAX / 2}),
    [](const auto& row) { return row.param.name; });

TEST(Draw, AnEmptyPictureDrawsNothing) {
  Image16 image(4, 4);
  draw(image, Bitmap(), 0, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(image.pixel(x, y), 0xFFFF);
}

// y * 256 + x runs from 0 to 65535, so each 16-bit value is drawn once and must come out
// unchanged.
TEST(Draw, A565PictureIsCopiedBitForBit) {
  BmpFile f;
  f.width = 256;
  f.height = 256;
  f.bit_count = 16;
  f.compression = 3;
  f.masks = std::array<std::uint32_t, 4>{0xF800, 0x07E0, 0x001F, 0};
  f.pixels =
      test::pack_rows(256, 256, 16, [](int x, int y) { return static_cast<std::uint32_t>(y * 256 + x); });
  Bitmap b;
  ASSERT_EQ(b.decode(f.bytes()), DecodeStatus::Ok);
  Image16 image(256, 256);
  draw(image, b, 0, 0);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) ASSERT_EQ(image.pixel(x, y), y * 256 + x);
}

TEST(Draw, LaterPicturesCoverEarlierOnes) {
  Image16 image(10, 10);
  const Bitmap big = gradient(6, 6);
  BmpFile f;
  f.width = 2;
  f.height = 2;
  f.pixels = test::pack_rows(2, 2, 24, [](int, int) { return 0u; });
  Bitmap black;
  ASSERT_EQ(black.decode(f.bytes()), DecodeStatus::Ok);
  draw(image, big, 0, 0);
  draw(image, black, 1, 1);
  EXPECT_EQ(image.pixel(0, 0), gradient565(0, 0));
  EXPECT_EQ(image.pixel(1, 1), 0x0000);
  EXPECT_EQ(image.pixel(2, 2), 0x0000);
  EXPECT_EQ(image.pixel(3, 3), gradient565(3, 3));
  EXPECT_EQ(image.pixel(6, 6), 0xFFFF);
}

TEST(SaveImage, WritesTheFileAndRefusesAFolder) {
  test::TempDir dir;
  Image16 image(3, 3);
  draw(image, gradient(2, 2), 1, 1);
  save_image(image, dir.file("image1.bmp"));
  const Bytes written = test::read_file(dir.file("image1.bmp"));
  EXPECT_EQ(written, Bytes(image.file_bytes().begin(), image.file_bytes().end()));
  // A folder under the target's name makes the save fail; the error has to name the path and the
  // reason.
  std::filesystem::create_directory(dir.path() / "image2.bmp");
  try {
    save_image(image, dir.file("image2.bmp"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + dir.file("image2.bmp") + "\". " +
                                         test::reason(test::Reason::FolderAsFile));
  }
}

}  // namespace
}  // namespace ti
