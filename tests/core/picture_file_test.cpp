// A tile read from its file as it is needed gives what the loaded bitmap
// gives: the same failures with the same messages, the same bytes saved,
// the same pixels drawn, whether the file is read whole or a piece at a
// time, for pictures that span many pieces and rows wider than a piece.
#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/bmp/image16.h"
#include "core/crafted_tiles.h"
#include "core/files/paths.h"
#include "core/fixture_tiles.h"
#include "core/jobs/entry_pipeline.h"
#include "core/messages.h"
#include "reference/bitmap.h"
#include "support/fuzz_checks.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::BmpFile;
using test::Bytes;

// Gives the text of the Error that opening raises, or "(loaded)". Just Error is caught, so an
// exception of another type fails the test instead of passing as a message.
std::string open_message(const std::string& path, std::uint64_t whole_file_limit) {
  PictureFile p;
  try {
    open_tile(p, path, whole_file_limit);
  } catch (const Error& e) {
    return e.what();
  }
  return "(loaded)";
}

// The same for load_bitmap, whose answer is the reference that open_message is held to.
std::string load_file_message(const std::string& path) {
  Bitmap b;
  try {
    load_bitmap(path, b);
  } catch (const Error& e) {
    return e.what();
  }
  return "(loaded)";
}

// Joins the pieces in the order save hands them over, so the result can be compared with
// encode_bitmap however the file was divided.
Bytes saved_bytes(PictureFile& p) {
  Bytes out;
  p.save([&out](std::span<const std::uint8_t> piece) { out.insert(out.end(), piece.begin(), piece.end()); });
  return out;
}

Bytes image_bytes(const Image16& image) {
  return Bytes(image.file_bytes().begin(), image.file_bytes().end());
}

// The ways a file is read: whole, or a piece at a time (as files beyond the
// whole-file limit are).
const std::uint64_t kLimits[] = {PictureFile::kWholeFileLimit, 0};

TEST(PictureFile, EveryKindOpensSavesAndDrawsAsTheLoadedBitmap) {
  test::TempDir dir;
  std::vector<std::pair<std::string, Bytes>> files;
  for (const auto& fx : test::tiles_of_every_kind()) files.emplace_back(fx.name, fx.bytes);
  for (const auto& edge : test::tiles_at_the_edges()) files.push_back(edge);
  for (const auto& [name, bytes] : files) {
    const std::string path = dir.file(name + ".bmp");
    test::write_file(path, bytes);
    // One loaded bitmap per file is the reference for both limits.
    Bitmap b;
    load_bitmap(path, b);
    for (const std::uint64_t limit : kLimits) {
      PictureFile p;
      open_tile(p, path, limit);
      // A limit of 0 keeps a file out of memory, except an empty one, which counts as in memory
      // under either limit.
      EXPECT_EQ(p.in_memory(), limit != 0 || bytes.empty()) << name;
      EXPECT_EQ(saved_bytes(p), encode_bitmap(b)) << name << ", limit " << limit;
      // The offsets with a negative part put some of the picture outside the 6 x 4 surface, so
      // clipping is compared too.
      for (const auto& [x, y] : {std::pair{0, 0}, std::pair{-2, 1}, std::pair{3, -1}}) {
        Image16 from_file(6, 4), loaded(6, 4);
        draw(from_file, p, x, y);
        draw(loaded, b, x, y);
        EXPECT_EQ(image_bytes(from_file), image_bytes(loaded)) << name << " at " << x << ", " << y;
      }
    }
  }
}

TEST(PictureFile, FailsWithTheLoadersMessageWhateverWayItIsRead) {
  const Bytes good = test::tile_of_kind("Info24").bytes;
  const Bytes good8 = test::tile_of_kind("Info8").bytes;
  const Bytes rle = test::tile_of_kind("Info8Rle").bytes;
  // The first five files are cut: after one byte, after the 14-byte file header, inside the second
  // header, one byte before the end, and inside the colour table that starts at byte 54. The rest
  // change header fields by byte position: 0 signature, 10 pixel offset, 14 header size, 18 width,
  // 22 height, 26 planes, 28 bits a pixel, 30 compression, 46 colours used. Setting the offset to
  // 0 along with a huge colour count matters, because a valid offset would bound the table and the
  // file would load.
  const Bytes cases[] = {
      Bytes{'B'},
      Bytes(good.begin(), good.begin() + 14),
      Bytes(good.begin(), good.begin() + 30),
      Bytes(good.begin(), good.end() - 1),
      Bytes(good8.begin(), good8.begin() + 54 + 100),
      test::with_field(good, 10, 100000),
      test::with_field(test::with_field(good8, 46, 0xFFFFFFFF), 10, 0),
      test::with_field(good, 0, 'B' | 'A' << 8, 2),
      test::with_field(good, 26, 2, 2),
      test::with_field(good, 14, 64),
      test::with_field(good, 28, 2, 2),
      test::with_field(good, 30, 4),
      test::with_field(good, 18, static_cast<std::uint32_t>(-5)),
      test::with_field(good, 22, 0x7FFFFFFF),
      test::with_field(rle, 10, 0x7FFFFFFF),
      test::rle_bomb(60000, 60000),
  };
  test::TempDir dir;
  int n = 0;
  for (const Bytes& file : cases) {
    const std::string path = dir.file(std::to_string(n++) + ".bmp");
    test::write_file(path, file);
    const std::string expected = load_file_message(path);
    // Without this check, a case that loads both ways would compare "(loaded)" with itself and
    // prove nothing about failures.
    ASSERT_NE(expected, "(loaded)") << path;
    for (const std::uint64_t limit : kLimits) EXPECT_EQ(open_message(path, limit), expected) << path;
  }
  const std::string missing = dir.file("missing.bmp");
  EXPECT_EQ(open_message(missing, 0), load_file_message(missing));
  // The path of a folder stands in for a file that exists but cannot be read as one.
  EXPECT_EQ(open_message(dir.str(), 0), load_file_message(dir.str()));
#ifndef _WIN32
  // This FIFO has no writer, and a plain blocking open for reading would wait for one, so the test
  // also shows that both ways of opening return.
  const std::string fifo = dir.file("fifo.bmp");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(open_message(fifo, 0), load_file_message(fifo));
#endif
}

// The name becomes part of the test's name, so it must be unique in the suite and hold only
// letters, digits and underscores.
struct RefusalCase {
  std::string name;
  Bytes file;
  std::string message;  // the window's, as ever
  std::string cause;    // why, in plain words: the size and what the headers need, or the field
};
// GoogleTest calls this to show the parameter; without it a failure would print the struct as raw
// bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusedPictures : public ::testing::TestWithParam<RefusalCase> {};

// The error carries the window's terse message and, beside it, the cause,
// whether the file is read whole or a piece at a time.
TEST_P(RefusedPictures, SayWhyBesideTheMessage) {
  test::TempDir dir;
  const std::string path = dir.file("t.bmp");
  test::write_file(path, GetParam().file);
  for (const std::uint64_t limit : kLimits) {
    // Declared outside the try block because refusal() is read from the object after open_tile has
    // thrown.
    PictureFile p;
    try {
      open_tile(p, path, limit);
      // ADD_FAILURE does not return from the test, so the other limit is still tried.
      ADD_FAILURE() << "loaded, limit " << limit;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), GetParam().message) << "limit " << limit;
      EXPECT_EQ(e.cause(), GetParam().cause) << "limit " << limit;
      EXPECT_EQ(p.refusal(), GetParam().cause) << "limit " << limit;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    PictureFile, RefusedPictures, ::testing::ValuesIn([] {
      // 4 x 2 pixels at 24 bits: 54 bytes of headers, 2 rows of 12 bytes.
      const Bytes good = test::picture(4, 2, 24, [](std::int32_t, std::int32_t) { return 0u; }).bytes();
      // At 16 bits the picture is 54 + 2 x 8 = 70 bytes. With compression 3 written at byte 30,
      // three 4-byte masks must follow byte 54, which makes 66, and a cut to 60 ends among them.
      const Bytes fields = test::picture(4, 2, 16, [](std::int32_t, std::int32_t) { return 0u; }).bytes();
      const Bytes rle = test::tile_of_kind("Info8Rle").bytes;
      // The size must not be greater than the file's: the cuts below take 16, 30 and 70 bytes of
      // 78, and 60 of 70.
      const auto cut = [](const Bytes& b, std::ptrdiff_t size) { return Bytes(b.begin(), b.begin() + size); };
      const std::string read = "Stream read error", invalid = "Bitmap image is not valid";
      // Message and cause are separate: six bytes of text give the read error, being too short for
      // a first header, yet the cause names the wrong signature; 64 bytes of 'x' are long enough
      // and so are not valid. Fields are little-endian, so 0x0150 is stored as 'P' and then 01,
      // which the cause prints as an escape. The size in HugeRows is 12 x 2147483647 + 54 =
      // 25769803818, which needs more than 32 bits.
      std::vector<RefusalCase> cases = {
          {"OneByte", Bytes{'B'}, read, "the file is 1 byte, and a BMP file's first header needs 14"},
          {"AShortText", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, read,
           "the file is 6 bytes and begins with 'he', not 'BM': it is no BMP file"},
          {"ALongerText", Bytes(64, 'x'), invalid, "the file begins with 'xx', not 'BM': it is no BMP file"},
          {"ControlBytes", test::with_field(good, 0, 0x0150, 2), invalid,
           "the file begins with 'P\\x01', not 'BM': it is no BMP file"},
          {"NoHeaderSize", cut(good, 16), read,
           "the file is 16 bytes, and the size of its second header needs 18"},
          {"CutInItsHeader", cut(good, 30), read, "the file is 30 bytes, and its 40-byte header needs 54"},
          {"CutInItsRows", cut(good, 70), read,
           "the file is 70 bytes, and its header's 4 x 2 pixels at 24 bits from byte 54 need 78"},
          {"PixelsBeyondTheEnd", test::with_field(good, 10, 100000), read,
           "the file is 78 bytes, and its header puts the pixels at byte 100000"},
          {"CutInItsMasks", cut(test::with_field(fields, 30, 3), 60), read,
           "the file is 60 bytes, and its header and colour masks need 66"},
          {"HeaderSize", test::with_field(good, 14, 64), invalid,
           "the header's size is 64 bytes: a BMP header has 12, 40, 52, 56, 108 or 124"},
          {"Planes", test::with_field(good, 26, 2, 2), invalid,
           "the header's planes are 2: a BMP picture has 1"},
          {"Depth", test::with_field(good, 28, 2, 2), invalid,
           "the header's bits a pixel are 2: 1, 4, 8, 16, 24 and 32 are read"},
          {"DepthOfRle", test::with_field(good, 30, 1), invalid,
           "the header's bits a pixel are 24, and compression 1 (RLE8) takes 8"},
          {"Compression", test::with_field(good, 30, 4), invalid,
           "the header's compression is 4: 0 (none), 1 (RLE8), 2 (RLE4) and 3 (bit fields) are read"},
          {"NegativeWidth", test::with_field(good, 18, static_cast<std::uint32_t>(-5)), invalid,
           "the header's width is -5: a width cannot be negative"},
          {"LowestHeight", test::with_field(good, 22, 0x80000000u), invalid,
           "the header's height is -2147483648, which no picture can have"},
          {"RleTopDown", test::with_field(rle, 22, static_cast<std::uint32_t>(-2)), invalid,
           "the header's height is -2 (rows stored top down), which a run-length encoded picture cannot "
           "have"},
          {"HugeRows", test::with_field(good, 22, 0x7FFFFFFF), read,
           "the file is 78 bytes, and its header's 4 x 2147483647 pixels at 24 bits from byte 54 need "
           "25769803818"},
          {"RleBomb", test::rle_bomb(60000, 60000), out_of_memory().what(),
           "the header's 60000 x 60000 pixels at 8 bits are far more than a run-length encoded stream of "
           "2 bytes can describe"},
      };
      return cases;
    }()),
    [](const auto& row) { return row.param.name; });

TEST(PictureFile, AFileChangedWhileReadGivesStreamReadError) {
  test::TempDir dir;
  const std::string path = dir.file("t.bmp");
  crafted::write_plain_tile(path, 300, 200);
  PictureFile p;
  // With a limit of 0 the pixels stay in the file, so draw and save have to go back to it after
  // the change.
  open_tile(p, path, 0);
  std::error_code ec;
  // The error code overload reports a refusal in ec, which the Windows branch expects; the
  // throwing overload would end the test there.
  std::filesystem::resize_file(fs_path(path), 1000, ec);
#ifdef _WIN32
  // Others may read the file while it is open, but not write it.
  EXPECT_TRUE(ec) << "the file was changed while held";
#else
  ASSERT_FALSE(ec);
  Image16 image(300, 200);
  // Opening has already succeeded, so the loss can show only now. Drawing and saving are checked
  // separately, as each reads the file itself.
  EXPECT_THROW(draw(image, p, 0, 0), Error);
  EXPECT_THROW(saved_bytes(p), Error);
#endif
}

// Pictures of many pieces, drawn partly outside a surface in every
// direction and saved, read a piece at a time against the loaded bitmap.
struct LargeCase {
  std::string name;
  // A function and not the bytes, so a picture of megabytes is built when its own test runs and
  // not while the table is set up.
  std::function<Bytes()> file;
};

void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

class LargePicture : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargePicture, ReadPieceByPieceGivesWhatTheBitmapGives) {
  test::TempDir dir;
  const std::string path = dir.file("t.bmp");
  test::write_file(path, GetParam().file());
  Bitmap b;
  load_bitmap(path, b);
  PictureFile p;
  open_tile(p, path, 0);
  // Were the file held in memory, the comparisons below would pass without reading a piece.
  ASSERT_FALSE(p.in_memory());
  EXPECT_EQ(saved_bytes(p), encode_bitmap(b));
  // The sizes are widened to 64 bits to match the offsets worked out from them below.
  const std::int64_t w = b.width(), h = b.height();
  constexpr std::int32_t kW = 1100, kH = 900;
  // For the 1500 x 1100 picture these are (0, 0), (-750, -550), (600, 625), (-1493, 13), (5,
  // -1091) and (1099, 899). The fourth leaves 7 columns on the surface, the fifth 9 rows and the
  // last a single pixel, so drawing must start and stop far inside the file's rows.
  for (const auto& [x, y] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {0, 0}, {-w / 2, -h / 2}, {kW - w / 3, kH - h / 4}, {-w + 7, 13}, {5, -h + 9}, {kW - 1, kH - 1}}) {
    Image16 from_file(kW, kH), loaded(kW, kH);
    draw(from_file, p, x, y);
    draw(loaded, b, x, y);
    EXPECT_EQ(image_bytes(from_file), image_bytes(loaded)) << "at " << x << ", " << y;
  }
}

Bytes patterned(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression = 0,
                bool top_down = false) {
  BmpFile f;
  f.width = width;
  // A negative height tells the reader that the first stored row is the top one. The code below
  // keeps using the positive parameter.
  f.height = top_down ? -height : height;
  test::fill_fixture(f, bits, compression);
  // Each value depends on both coordinates, so a row or column taken from the wrong place is
  // likely to show. The casts to unsigned make an overflowing product wrap, where a signed one
  // would be undefined.
  f.pixels = test::pack_rows(width, height, bits, [](std::int32_t x, std::int32_t y) {
    return static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u;
  });
  // The stride is the packed size divided by the height, so it includes each row's padding, and
  // the height must not be 0. With a height of 3 the rows are copied in the order 2, 1, 0.
  if (top_down) {
    // Rows stored from the top: reverse the bottom-up rows.
    const std::size_t stride = f.pixels.size() / static_cast<std::size_t>(height);
    Bytes flipped;
    for (std::int32_t r = height - 1; r >= 0; --r)
      flipped.insert(flipped.end(), f.pixels.begin() + static_cast<std::ptrdiff_t>(stride) * r,
                     f.pixels.begin() + static_cast<std::ptrdiff_t>(stride) * (r + 1));
    f.pixels = flipped;
  }
  return f.bytes();
}

// Rows of absolute runs only: a stream of megabytes, read in several pieces.
Bytes absolute_rle(int bits, std::int32_t width, std::int32_t height) {
  BmpFile f;
  f.width = width;
  f.height = height;
  f.bit_count = static_cast<std::uint16_t>(bits);
  // The bits must be 8 or 4: compression 1 is RLE8 and 2 is RLE4. The palette gets 256 or 16
  // entries to match.
  f.compression = bits == 8 ? 1 : 2;
  f.palette = test::grey_palette(1 << bits);
  // The value runs on from run to run and row to row (3, 46, 93 and so on, modulo 256), so
  // neighbouring rows do not simply repeat.
  std::uint8_t v = 3;
  for (std::int32_t y = 0; y < height; ++y) {
    // A run's count is one byte, so 255 pixels is the most it can hold. A width of 2000 takes
    // seven full runs and one of 215.
    for (std::int32_t x = 0; x < width; x += 255) {
      const int n = std::min(255, width - x);
      // After a zero byte, 0 means end of line, 1 end of picture and 2 a delta. The widths used
      // below leave 215 and 176, so they do not reach this break; another width could leave its
      // last one or two columns unwritten.
      if (n < 3) break;  // shorter absolute runs are escapes
      f.pixels.insert(f.pixels.end(), {0, static_cast<std::uint8_t>(n)});
      // RLE4 packs two pixels in a byte, rounded up: 255 pixels take 128 bytes.
      const int bytes = bits == 8 ? n : (n + 1) / 2;
      // An absolute run is padded to an even number of bytes. In RLE8 a run of 255 is followed by
      // one byte more; without it the reader would take the next run's first byte as padding and
      // lose its place.
      for (int b = 0; b < bytes + bytes % 2; ++b)
        f.pixels.push_back(v = static_cast<std::uint8_t>(v * 13 + 7));
    }
    // Ends the line, so the next run starts at the first column of the row above.
    f.pixels.insert(f.pixels.end(), {0, 0});
  }
  // Marks the end of the picture, once, after the last row.
  f.pixels.insert(f.pixels.end(), {0, 1});
  return f.bytes();
}

// Several widths leave padding at the end of a row: 1501 pixels at 24 bits are 4503 bytes, stored
// as 4504. The wide cases have rows of about 1.2 million bytes, so one row takes several reads.
// Each RLE8 row of absolute runs takes 2026 bytes, about 3 million for 1500 rows.
const LargeCase kLargeCases[] = {
    {"Plain24", [] { return patterned(1500, 1100, 24); }},
    {"TopDown24", [] { return patterned(1501, 1100, 24, 0, true); }},
    {"Plain1", [] { return patterned(9001, 700, 1); }},
    {"Plain4", [] { return patterned(3001, 900, 4); }},
    {"TopDown8", [] { return patterned(2999, 800, 8, 0, true); }},
    {"Fields32", [] { return patterned(800, 700, 32, 3); }},
    // Rows wider than a piece.
    {"RowsWiderThanAPiece24", [] { return patterned(400000, 3, 24); }},
    {"RowsWiderThanAPieceTopDown16", [] { return patterned(600001, 3, 16, 3, true); }},
    {"InflatingRle8", [] { return crafted::inflating_rle(8, 3000, 2500, 3 << 20); }},
    {"InflatingRle4", [] { return crafted::inflating_rle(4, 3001, 2500, 3 << 20); }},
    {"InflatingRle8Wide", [] { return crafted::inflating_rle(8, 300000, 40, 3 << 20); }},
    {"AbsoluteRle8", [] { return absolute_rle(8, 2000, 1500); }},
    {"AbsoluteRle4", [] { return absolute_rle(4, 4001, 1500); }},
};

INSTANTIATE_TEST_SUITE_P(Kinds, LargePicture, ::testing::ValuesIn(kLargeCases),
                         [](const auto& row) { return row.param.name; });

// Random RLE streams over pictures wider and taller than the drawing
// surfaces, through the fuzzers' checks: read whole and piecewise, they
// draw and save as the loaded bitmap does.
TEST(PictureFile, AnyRleStreamDrawsAsTheLoadedBitmap) {
  // The fixed seed gives the same streams on each run, so the round number in a failure is enough
  // to find its file again.
  test::Lcg random(987654321);
  for (int round = 0; round < 1500; ++round) {
    // Even rounds make RLE4 files and odd rounds RLE8.
    const BmpFile f = test::random_rle_file(random, round % 2 == 0 ? 4 : 8, {90, 60, 80, 40, 4, 60, 120});
    ASSERT_EQ(fuzz::check_bitmap_bytes(f.bytes()).failure, "") << "round " << round;
  }
}

}  // namespace
}  // namespace ti
