#include "core/bmp/bmp_format.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ti {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct HeaderCase {
  std::string name;
  bmp::Headers headers;
  Bytes expected;  // laid out by hand, field by field
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

bmp::Headers core_headers() {
  bmp::Headers h;
  h.kind = HeaderKind::Core;
  h.width = 300;
  h.height = 2;
  h.bit_count = 4;
  h.table_bytes = 48;  // 16 entries of 3 bytes
  h.pixel_bytes = 160;
  return h;
}

bmp::Headers info_headers() {
  bmp::Headers h;
  h.width = 5;
  h.height = -3;
  h.bit_count = 8;
  h.compression = Compression::Rle8;
  h.x_pixels_per_metre = 2835;
  h.y_pixels_per_metre = -1;
  h.colours_used = 2;
  h.colours_important = 1;
  h.table_bytes = 8;
  h.pixel_bytes = 0x0102;
  return h;
}

bmp::Headers masked_headers() {
  bmp::Headers h;
  h.width = 7696;
  h.height = 1;
  h.bit_count = 16;
  h.compression = Compression::BitFields;
  h.masks = std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F};
  h.pixel_bytes = 15392;
  return h;
}

bmp::Headers oversized_headers() {
  bmp::Headers h = info_headers();
  h.pixel_bytes = (1ull << 32) + 10;
  return h;
}

const HeaderCase kCases[] = {
    {"CoreHeader",
     core_headers(),
     {
         'B',  'M',         // 0: signature
         234,  0,    0, 0,  // 2: file size, 14 + 12 + 48 + 160
         0,    0,    0, 0,  // 6: reserved
         74,   0,    0, 0,  // 10: pixel offset, 14 + 12 + 48
         12,   0,    0, 0,  // 14: header size
         0x2C, 0x01, 2, 0,  // 18: width, 20: height, 16 bits each
         1,    0,    4, 0,  // 22: planes, 24: bits a pixel
     }},
    {"InfoHeader",
     info_headers(),
     {
         'B',  'M',               // 0: signature
         0x40, 0x01, 0,    0,     // 2: file size, 14 + 40 + 8 + 258
         0,    0,    0,    0,     // 6: reserved
         62,   0,    0,    0,     // 10: pixel offset, 14 + 40 + 8
         40,   0,    0,    0,     // 14: header size
         5,    0,    0,    0,     // 18: width
         0xFD, 0xFF, 0xFF, 0xFF,  // 22: height, -3: rows from the top
         1,    0,    8,    0,     // 26: planes, 28: bits a pixel
         1,    0,    0,    0,     // 30: compression, RLE8
         0x02, 0x01, 0,    0,     // 34: image size
         0x13, 0x0B, 0,    0,     // 38: x pixels a metre
         0xFF, 0xFF, 0xFF, 0xFF,  // 42: y pixels a metre
         2,    0,    0,    0,     // 46: colours used
         1,    0,    0,    0,     // 50: colours important
     }},
    {"InfoHeaderAndMasks",
     masked_headers(),
     {
         'B',  'M',          // 0: signature
         0x62, 0x3C, 0,  0,  // 2: file size, 14 + 40 + 12 + 15392
         0,    0,    0,  0,  // 6: reserved
         66,   0,    0,  0,  // 10: pixel offset
         40,   0,    0,  0,  // 14: header size
         0x10, 0x1E, 0,  0,  // 18: width
         1,    0,    0,  0,  // 22: height
         1,    0,    16, 0,  // 26: planes, 28: bits a pixel
         3,    0,    0,  0,  // 30: compression, bit fields
         0x20, 0x3C, 0,  0,  // 34: image size
         0,    0,    0,  0,  // 38: x pixels a metre
         0,    0,    0,  0,  // 42: y pixels a metre
         0,    0,    0,  0,  // 46: colours used
         0,    0,    0,  0,  // 50: colours important
         0x00, 0xF8, 0,  0,  // 54: red mask
         0xE0, 0x07, 0,  0,  // 58: green mask
         0x1F, 0x00, 0,  0,  // 62: blue mask
     }},
    {"SizesCutTo32Bits",
     oversized_headers(),
     {
         'B',  'M',               // 0: signature
         72,   0,    0,    0,     // 2: file size, 14 + 40 + 8 + 10 past 2^32
         0,    0,    0,    0,     // 6: reserved
         62,   0,    0,    0,     // 10: pixel offset
         40,   0,    0,    0,     // 14: header size
         5,    0,    0,    0,     // 18: width
         0xFD, 0xFF, 0xFF, 0xFF,  // 22: height
         1,    0,    8,    0,     // 26: planes, 28: bits a pixel
         1,    0,    0,    0,     // 30: compression
         10,   0,    0,    0,     // 34: image size, 10 past 2^32
         0x13, 0x0B, 0,    0,     // 38: x pixels a metre
         0xFF, 0xFF, 0xFF, 0xFF,  // 42: y pixels a metre
         2,    0,    0,    0,     // 46: colours used
         1,    0,    0,    0,     // 50: colours important
     }},
};

class BmpHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(BmpHeaders, AreWrittenFieldByFieldWhereTheFormatPutsThem) {
  const HeaderCase& c = GetParam();
  Bytes out = {0xAA};  // appended to what is already there
  bmp::write_headers(out, c.headers);
  Bytes expected = {0xAA};
  expected.insert(expected.end(), c.expected.begin(), c.expected.end());
  EXPECT_EQ(out, expected);
  EXPECT_EQ(bmp::headers_size(c.headers), c.expected.size());
}

INSTANTIATE_TEST_SUITE_P(Kinds, BmpHeaders, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace ti
