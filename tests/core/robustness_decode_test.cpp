// Hostile tiles: every valid kind cut short at every byte, header fields at
// their extremes, RLE streams that leave their picture, and pictures that
// claim far more than their bytes. Every outcome also goes through the
// fuzzers' checks: a loaded picture draws safely and saves and loads again
// with the same pixels.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/bmp/image16.h"
#include "core/fixture_tiles.h"
#include "core/messages.h"
#include "reference/bitmap.h"
#include "support/fuzz_checks.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::BmpFile;
using test::Bytes;
using test::KindFixture;

std::string name_of(DecodeStatus s) {
  switch (s) {
    case DecodeStatus::Ok: return "Ok";
    case DecodeStatus::ShortRead: return "ShortRead";
    case DecodeStatus::NotValid: return "NotValid";
    case DecodeStatus::TooLarge: return "TooLarge";
  }
  return "unknown status " + std::to_string(static_cast<int>(s));
}

// The status the bytes load with; every property of the fuzzers' checks must hold.
std::string outcome_of(const Bytes& bytes) {
  const fuzz::BitmapOutcome outcome = fuzz::check_bitmap_bytes(bytes);
  EXPECT_EQ(outcome.failure, "");
  return name_of(outcome.status);
}

using test::load_message;

using test::with_field;

// The picture drawn onto a small surface, to tell whether two files show the same.
Bytes drawn(const Bytes& file) {
  Bitmap b;
  EXPECT_EQ(b.decode(Bytes(file)), DecodeStatus::Ok);
  Image16 surface(8, 4);
  draw(surface, b, 0, 0);
  return Bytes(surface.file_bytes().begin(), surface.file_bytes().end());
}

std::vector<std::string> kind_names() {
  std::vector<std::string> names;
  for (const KindFixture& fx : test::tiles_of_every_kind()) names.push_back(fx.name);
  return names;
}

// ---------------------------------------------------------------------------
// A valid tile of each kind cut at every byte: it loads only when nothing it
// needs is missing (an RLE stream may stop anywhere), else "Stream read error".

class TruncatedTile : public ::testing::TestWithParam<std::string> {};

TEST_P(TruncatedTile, LoadsOrGivesStreamReadErrorAtEveryLength) {
  const KindFixture fx = test::tile_of_kind(GetParam());
  ASSERT_EQ(outcome_of(fx.bytes), "Ok");
  for (std::size_t length = 0; length <= fx.bytes.size(); ++length) {
    const Bytes cut(fx.bytes.begin(), fx.bytes.begin() + static_cast<std::ptrdiff_t>(length));
    const bool loads = length == 0 || length == fx.bytes.size() || (fx.rle && length >= fx.pixels_at);
    ASSERT_EQ(outcome_of(cut), loads ? "Ok" : "ShortRead") << "cut to " << length << " bytes";
  }
  // Through the file, the message the user sees.
  for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{13}, std::size_t{14},
                                   std::size_t{18}, fx.table_at, fx.pixels_at - 1, fx.bytes.size() - 1}) {
    const Bytes cut(fx.bytes.begin(), fx.bytes.begin() + static_cast<std::ptrdiff_t>(length));
    const bool loads = fx.rle && length >= fx.pixels_at;
    EXPECT_EQ(load_message(cut), loads ? "(loaded)" : "Stream read error") << "cut to " << length << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, TruncatedTile, ::testing::ValuesIn(kind_names()),
                         [](const auto& row) { return row.param; });

TEST(HostileTiles, EveryKindPassesTheFuzzChecks) {
  for (const KindFixture& fx : test::tiles_of_every_kind()) {
    const fuzz::BitmapOutcome outcome = fuzz::check_bitmap_bytes(fx.bytes);
    EXPECT_EQ(outcome.failure, "") << fx.name;
    EXPECT_EQ(name_of(outcome.status), "Ok") << fx.name;
  }
}

TEST(HostileTiles, EveryKindLoadsAtTheEdgesOfItsSize) {
  for (const auto& [name, bytes] : test::tiles_at_the_edges()) {
    const fuzz::BitmapOutcome outcome = fuzz::check_bitmap_bytes(bytes);
    EXPECT_EQ(outcome.failure, "") << name;
    EXPECT_EQ(name_of(outcome.status), "Ok") << name;
  }
}

// ---------------------------------------------------------------------------
// Width and height at their extremes.

enum class Field { Width, Height };

struct SizeCase {
  std::string kind;
  Field field;
  std::int64_t value;  // written as the header's field, 32 or (core) 16 bits
  std::string status;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.kind << (c.field == Field::Width ? " width " : " height ") << c.value;
}

class ExtremeSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ExtremeSize, IsTakenOrRefusedWithoutHarm) {
  const SizeCase& c = GetParam();
  const KindFixture fx = test::tile_of_kind(c.kind);
  const bool core = fx.layout.header_size == 12;
  const std::size_t at = 18 + (c.field == Field::Width ? 0 : core ? 2 : 4);
  const Bytes file = with_field(fx.bytes, at, static_cast<std::uint32_t>(c.value), core ? 2 : 4);
  EXPECT_EQ(outcome_of(file), c.status);
  if (c.status == "Ok") {
    Bitmap b;
    ASSERT_EQ(b.decode(Bytes(file)), DecodeStatus::Ok);
    const std::int64_t got = c.field == Field::Width ? b.width() : b.height();
    EXPECT_EQ(got, c.value < 0 ? -c.value : c.value);
  }
}

std::vector<SizeCase> size_cases() {
  constexpr std::int64_t kMin = INT32_MIN, kMax = INT32_MAX;
  std::vector<SizeCase> cases;
  // Uncompressed, whichever way the rows go: a negative height is rows from
  // the top; more rows or columns than the file holds is a short read.
  for (const char* kind : {"Info1", "Info24", "V5_32Fields", "TopDown8"}) {
    for (const auto& [value, status] : std::vector<std::pair<std::int64_t, std::string>>{
             {0, "Ok"}, {1, "Ok"}, {-1, "NotValid"}, {kMin, "NotValid"}, {kMax, "ShortRead"}})
      cases.push_back({kind, Field::Width, value, status});
    for (const auto& [value, status] : std::vector<std::pair<std::int64_t, std::string>>{
             {0, "Ok"}, {1, "Ok"}, {-1, "Ok"}, {kMin, "NotValid"}, {kMax, "ShortRead"}})
      cases.push_back({kind, Field::Height, value, status});
  }
  // RLE: rows from the top are not taken; a picture far larger than its
  // stream could describe cannot be built.
  for (const char* kind : {"Info8Rle", "V5_4Rle"}) {
    for (const Field field : {Field::Width, Field::Height})
      for (const auto& [value, status] : std::vector<std::pair<std::int64_t, std::string>>{
               {0, "Ok"}, {1, "Ok"}, {-1, "NotValid"}, {kMin, "NotValid"}, {kMax, "TooLarge"}})
        cases.push_back({kind, field, value, status});
  }
  // The core header's 16-bit fields: -1 reads as 65535.
  for (const char* kind : {"Core1", "Core24"})
    for (const Field field : {Field::Width, Field::Height})
      for (const auto& [value, status] : std::vector<std::pair<std::int64_t, std::string>>{
               {0, "Ok"}, {1, "Ok"}, {0x8000, "ShortRead"}, {0xFFFF, "ShortRead"}})
        cases.push_back({kind, field, value, status});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Fields, ExtremeSize, ::testing::ValuesIn(size_cases()), [](const auto& row) {
  const SizeCase& c = row.param;
  return c.kind + (c.field == Field::Width ? "Width" : "Height") + test::param_name(c.value);
});

TEST(HostileTiles, BothSizesAtOnce) {
  const struct {
    const char* kind;
    std::int32_t width, height;
    const char* status;
  } cases[] = {
      {"Info24", INT32_MAX, INT32_MAX, "ShortRead"},
      {"Info24", INT32_MAX, -INT32_MAX, "ShortRead"},
      {"Info24", 0, INT32_MAX, "Ok"},  // rows of nothing: no bytes needed
      {"Info24", INT32_MAX, 0, "Ok"},  // no rows at all
      {"Info1", -1, -1, "NotValid"},
      {"Info8Rle", INT32_MAX, INT32_MAX, "TooLarge"},
      {"Info8Rle", 0, INT32_MAX, "Ok"},
      {"Info4Rle", INT32_MAX, 0, "Ok"},
      {"Info8Rle", 60000, 60000, "TooLarge"},
      {"Info4Rle", 60000, 60000, "TooLarge"},
  };
  for (const auto& c : cases) {
    const KindFixture fx = test::tile_of_kind(c.kind);
    const Bytes file = with_field(with_field(fx.bytes, 18, static_cast<std::uint32_t>(c.width), 4), 22,
                                  static_cast<std::uint32_t>(c.height), 4);
    EXPECT_EQ(outcome_of(file), c.status) << c.kind << " " << c.width << " x " << c.height;
  }
}

// ---------------------------------------------------------------------------
// Every depth against every compression, for each header kind: only the
// combinations the loader takes load, everything else is not valid.

bool taken(int bits, std::uint32_t compression) {
  switch (compression) {
    case 0: return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case 1: return bits == 8;
    case 2: return bits == 4;
    case 3: return bits == 16 || bits == 32;
    default: return false;  // JPEG, PNG, alpha bit fields and beyond
  }
}

class DepthAndCompression : public ::testing::TestWithParam<std::tuple<std::uint32_t, std::uint32_t>> {};

TEST_P(DepthAndCompression, OnlyWhatTheLoaderTakesLoads) {
  const auto [header_size, compression] = GetParam();
  for (const int bits : {0, 1, 2, 3, 4, 8, 16, 24, 32, 64}) {
    BmpFile f;
    f.header_size = header_size;
    f.width = 5;
    f.height = 3;
    test::fill_fixture(f, bits, compression);
    EXPECT_EQ(outcome_of(f.bytes()), taken(bits, compression) ? "Ok" : "NotValid") << bits << " bits";
  }
}

INSTANTIATE_TEST_SUITE_P(InfoHeaders, DepthAndCompression,
                         ::testing::Combine(::testing::Values(40u, 108u, 124u), ::testing::Range(0u, 7u)),
                         [](const auto& row) {
                           return "Header" + std::to_string(std::get<0>(row.param)) + "Compression" +
                                  std::to_string(std::get<1>(row.param));
                         });

TEST(HostileTiles, CoreHeaderDepths) {
  for (const int bits : {0, 1, 2, 3, 4, 8, 16, 24, 32, 64}) {
    BmpFile f;
    f.header_size = 12;
    f.width = 5;
    f.height = 3;
    test::fill_fixture(f, bits, 0);
    EXPECT_EQ(outcome_of(f.bytes()), taken(bits, 0) ? "Ok" : "NotValid") << bits << " bits";
  }
}

TEST(HostileTiles, CompressionBeyondTheKnownOnesIsNotValid) {
  const KindFixture fx = test::tile_of_kind("Info24");
  for (const std::uint32_t compression : {4u, 5u, 6u, 7u, 11u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
    EXPECT_EQ(outcome_of(with_field(fx.bytes, 30, compression, 4)), "NotValid") << compression;
}

// ---------------------------------------------------------------------------
// Colour-table sizes from 0 to 2^32 - 1, with the pixel-data offset where
// the pixels are (it bounds the table) or inside the headers (the pixels
// are then taken to follow the table the header declares).

struct TableCase {
  std::string kind;
  std::uint32_t colours_used;
  bool offset_inside_headers;
  std::string status;
  std::size_t table_size;
};

void PrintTo(const TableCase& c, std::ostream* os) {
  *os << c.kind << " colours used " << c.colours_used << (c.offset_inside_headers ? ", offset 0" : "");
}

class ColourTableSize : public ::testing::TestWithParam<TableCase> {};

TEST_P(ColourTableSize, IsBoundedByTheOffsetTheDepthAndTheFile) {
  const TableCase& c = GetParam();
  const KindFixture fx = test::tile_of_kind(c.kind);
  Bytes file = with_field(fx.bytes, 46, c.colours_used, 4);
  if (c.offset_inside_headers) file = with_field(file, 10, 0, 4);
  EXPECT_EQ(outcome_of(file), c.status);
  if (c.status == "Ok") {
    Bitmap b;
    ASSERT_EQ(b.decode(std::move(file)), DecodeStatus::Ok);
    EXPECT_EQ(b.colour_table().size(), c.table_size);
  }
}

const TableCase kTableCases[] = {
    // 8 bits, 256 entries written.
    {"Info8", 0, false, "Ok", 256},
    {"Info8", 1, false, "Ok", 1},
    {"Info8", 255, false, "Ok", 255},
    {"Info8", 256, false, "Ok", 256},
    {"Info8", 257, false, "Ok", 256},
    {"Info8", 65536, false, "Ok", 256},
    {"Info8", 0x7FFFFFFF, false, "Ok", 256},
    {"Info8", 0x80000000u, false, "Ok", 256},
    {"Info8", 0xFFFFFFFFu, false, "Ok", 256},
    {"Info8", 0, true, "Ok", 256},
    {"Info8", 1, true, "Ok", 1},
    {"Info8", 256, true, "Ok", 256},
    {"Info8", 257, true, "ShortRead", 0},
    {"Info8", 0x80000000u, true, "ShortRead", 0},
    {"Info8", 0xFFFFFFFFu, true, "ShortRead", 0},
    // 1 bit, 2 entries written.
    {"Info1", 0, false, "Ok", 2},
    {"Info1", 1, false, "Ok", 1},
    {"Info1", 3, false, "Ok", 2},
    {"Info1", 0xFFFFFFFFu, false, "Ok", 2},
    {"Info1", 2, true, "Ok", 2},
    {"Info1", 3, true, "ShortRead", 0},
    // 24 bits, no table written.
    {"Info24", 0, false, "Ok", 0},
    {"Info24", 1, false, "Ok", 0},
    {"Info24", 0xFFFFFFFFu, false, "Ok", 0},
    {"Info24", 0, true, "Ok", 0},
    {"Info24", 1, true, "ShortRead", 0},
    {"Info24", 0xFFFFFFFFu, true, "ShortRead", 0},
    // Longer headers and RLE.
    {"V5_4", 17, false, "Ok", 16},
    {"V5_4", 0xFFFFFFFFu, false, "Ok", 16},
    {"V5_4", 0xFFFFFFFFu, true, "ShortRead", 0},
    {"Info8Rle", 0xFFFFFFFFu, false, "Ok", 256},
    {"Info8Rle", 0xFFFFFFFFu, true, "ShortRead", 0},
};

INSTANTIATE_TEST_SUITE_P(Sizes, ColourTableSize, ::testing::ValuesIn(kTableCases), [](const auto& row) {
  const TableCase& c = row.param;
  return c.kind + "ColoursUsed" + test::param_name(c.colours_used) +
         (c.offset_inside_headers ? "Offset0" : "");
});

TEST(HostileTiles, ATableLongerThanTheDepthKeepsWhatTheDepthCanIndex) {
  const struct {
    int bits;
    int written;
    std::size_t kept;
  } cases[] = {{1, 4, 2}, {4, 17, 16}, {8, 300, 256}, {8, 65536, 256}};
  for (const auto& c : cases) {
    BmpFile f;
    f.width = 5;
    f.height = 3;
    test::fill_fixture(f, c.bits, 0);
    f.palette = test::grey_palette(c.written);
    const Bytes file = f.bytes();
    EXPECT_EQ(outcome_of(file), "Ok") << c.bits << " bits, " << c.written << " entries";
    Bitmap b;
    ASSERT_EQ(b.decode(Bytes(file)), DecodeStatus::Ok);
    EXPECT_EQ(b.colour_table().size(), c.kept) << c.bits << " bits, " << c.written << " entries";
  }
}

// ---------------------------------------------------------------------------
// The pixel-data offset before the headers, inside them, inside the table,
// at and past the end.

enum class Shows { Same, Other, Nothing };

struct OffsetCase {
  std::string kind;
  std::int64_t offset;  // negative: counted back from the file's end (-1 is the size)
  Shows shows;          // Nothing: "Stream read error"
};

void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.kind << " offset " << c.offset; }

class PixelOffset : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(PixelOffset, LoadsWhereThePixelsAreOrGivesStreamReadError) {
  const OffsetCase& c = GetParam();
  const KindFixture fx = test::tile_of_kind(c.kind);
  const std::int64_t offset =
      c.offset >= 0 ? c.offset : static_cast<std::int64_t>(fx.bytes.size()) + 1 + c.offset;
  const Bytes file = with_field(fx.bytes, 10, static_cast<std::uint32_t>(offset), 4);
  EXPECT_EQ(outcome_of(file), c.shows == Shows::Nothing ? "ShortRead" : "Ok");
  if (c.shows == Shows::Same) {
    EXPECT_EQ(drawn(file), drawn(fx.bytes));
  }
  if (c.shows == Shows::Nothing) {
    EXPECT_EQ(load_message(file), "Stream read error");
  }
}

const OffsetCase kOffsetCases[] = {
    // Before or inside the headers: the pixels follow the table.
    {"Info24", 0, Shows::Same},
    {"Info24", 1, Shows::Same},
    {"Info24", 13, Shows::Same},
    {"Info24", 14, Shows::Same},
    {"Info24", 53, Shows::Same},
    {"Info24", 54, Shows::Same},
    // A byte later, the last row is a byte short.
    {"Info24", 55, Shows::Nothing},
    {"Info24", -2, Shows::Nothing},
    {"Info24", -1, Shows::Nothing},
    {"Info24", 0x7FFFFFFF, Shows::Nothing},
    {"Info24", 0xFFFFFFFF, Shows::Nothing},
    // Inside the colour table: the table stops there.
    {"Info8", 0, Shows::Same},
    {"Info8", 53, Shows::Same},
    {"Info8", 54, Shows::Other},
    {"Info8", 118, Shows::Other},
    {"Info8", 1077, Shows::Other},
    {"Info8", 1078, Shows::Same},
    {"Info8", 1079, Shows::Nothing},
    {"Info8", -1, Shows::Nothing},
    {"Info8", 0xFFFFFFFF, Shows::Nothing},
    // Inside the masks after a 40-byte header.
    {"Info16Fields", 54, Shows::Same},
    {"Info16Fields", 65, Shows::Same},
    {"Info16Fields", 66, Shows::Same},
    {"Info16Fields", 67, Shows::Nothing},
    // Core header: 3-byte entries from byte 26.
    {"Core8", 0, Shows::Same},
    {"Core8", 25, Shows::Same},
    {"Core8", 26, Shows::Other},
    {"Core8", 794, Shows::Same},
    {"Core8", -1, Shows::Nothing},
    {"V5_32Fields", 0, Shows::Same},
    {"V5_32Fields", 137, Shows::Same},
    {"V5_32Fields", 139, Shows::Nothing},
    // An RLE stream may be cut to nothing, but it cannot start past the end.
    {"Info8Rle", 0, Shows::Same},
    {"Info8Rle", -2, Shows::Other},
    {"Info8Rle", -1, Shows::Other},
    {"Info8Rle", -3, Shows::Other},
    {"Info8Rle", 0x7FFFFFFF, Shows::Nothing},
    {"Info8Rle", 0xFFFFFFFF, Shows::Nothing},
};

INSTANTIATE_TEST_SUITE_P(Offsets, PixelOffset, ::testing::ValuesIn(kOffsetCases), [](const auto& row) {
  return row.param.kind + "Offset" + test::param_name(row.param.offset);
});

TEST(HostileTiles, AnRleStreamStartingOneBytePastTheEndIsAShortRead) {
  const KindFixture fx = test::tile_of_kind("V5_4Rle");
  const Bytes file = with_field(fx.bytes, 10, static_cast<std::uint32_t>(fx.bytes.size() + 1), 4);
  EXPECT_EQ(outcome_of(file), "ShortRead");
}

// ---------------------------------------------------------------------------
// RLE streams whose runs and deltas leave the row or the picture, or that
// stop anywhere: cut where they leave, kept up to where they stop.

using test::RleCase;

class HostileRle : public ::testing::TestWithParam<RleCase> {};

TEST_P(HostileRle, IsCutToThePicture) {
  const RleCase& c = GetParam();
  const Bytes file = test::rle_file(c);
  ASSERT_EQ(outcome_of(file), "Ok");
  Bitmap b;
  ASSERT_EQ(b.decode(Bytes(file)), DecodeStatus::Ok);
  EXPECT_EQ(test::palette_indices(b), c.indices);
}

const RleCase kHostileRle[] = {
    // A delta past the row's end: the rest of that row is skipped until the end of line.
    {"Rle8DeltaPastTheRowEnd", 8, 3, 2, {0, 2, 5, 0, 2, 7, 0, 0, 1, 9, 0, 1}, {9, 0, 0, 0, 0, 0}},
    // A delta above the top row ends the picture; what follows draws nothing.
    {"Rle8DeltaPastTheTop", 8, 2, 2, {2, 4, 0, 2, 0, 5, 2, 6, 0, 1}, {0, 0, 4, 4}},
    {"Rle8DeltaPastBoth", 8, 2, 2, {0, 2, 255, 255, 2, 6, 0, 1}, {0, 0, 0, 0}},
    // An absolute run longer than the row: cut, its bytes and padding still
    // consumed; nothing spills into the next row.
    {"Rle8AbsolutePastTheRowEnd",
     8,
     3,
     2,
     {0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 0, 2, 2, 0, 1, 8, 0, 1},
     {0, 0, 8, 1, 2, 3}},
    {"Rle8LongestAbsoluteRun",
     8,
     2,
     1,
     [] {
       Bytes s = {0, 255};
       for (int i = 0; i < 255; ++i) s.push_back(static_cast<std::uint8_t>(i + 1));
       s.push_back(0);  // padding to a whole word
       s.insert(s.end(), {0, 1});
       return s;
     }(),
     {1, 2}},
    // Ends of line past the top row end the picture.
    {"Rle8EndsOfLinePastTheTop", 8, 1, 1, {1, 3, 0, 0, 1, 4, 0, 0, 0, 0, 1, 5}, {3}},
    // Streams that stop inside an escape, a delta or an absolute run's padding.
    {"Rle8StopsInAnEscape", 8, 2, 1, {1, 7, 0}, {7, 0}},
    {"Rle8StopsInADelta", 8, 2, 1, {1, 7, 0, 2, 1}, {7, 0}},
    {"Rle8StopsBeforeThePadding", 8, 3, 1, {0, 3, 1, 2, 3}, {1, 2, 3}},
    {"Rle8StopsAfterACount", 8, 2, 1, {1, 7, 2}, {7, 0}},
    // Whatever follows the end of the bitmap is not read.
    {"Rle8EndOfBitmapThenMore", 8, 2, 2, {2, 1, 0, 1, 2, 9, 0, 0, 2, 9}, {0, 0, 1, 1}},
    // A delta along the row, then a run cut at its end.
    {"Rle8DeltaThenRunCut", 8, 4, 1, {0, 2, 2, 0, 5, 3, 0, 1}, {0, 0, 3, 3}},
    // A run after a delta far beyond the row, at the top of the picture.
    {"Rle8RunAfterADeltaFarPastTheRow", 8, 2, 1, {0, 2, 200, 0, 3, 7, 0, 0}, {0, 0}},
    // A picture of no columns, and of no rows, take any stream.
    {"Rle8NoColumns", 8, 0, 2, {3, 1, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 0, 1}, {}},
    {"Rle8NoRows", 8, 3, 0, {3, 1, 0, 0, 3, 1, 0, 1}, {}},
    // RLE4: a run past the row's end alternates its nibbles up to the edge.
    {"Rle4RunPastTheRowEnd", 4, 3, 1, {9, 0xAB, 0, 1}, {10, 11, 10}},
    {"Rle4AbsolutePastTheRowEnd",
     4,
     3,
     2,
     {0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 3, 0x66, 0, 1},
     {6, 6, 6, 1, 2, 3}},
    {"Rle4AbsolutePastTheRowsBytes",
     4,
     2,
     2,
     {0, 11, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xB0, 0, 1},
     {0, 0, 1, 2}},
    {"Rle4RunPastTheRowsBytes", 4, 2, 2, {20, 0x12, 0, 1}, {0, 0, 1, 2}},
    {"Rle8RunPastTheRowsBytes", 8, 2, 2, {9, 7, 0, 1}, {0, 0, 7, 7}},
    // A delta to an odd column: the run starts on a low nibble.
    {"Rle4DeltaToAnOddColumn", 4, 4, 1, {0, 2, 1, 0, 3, 0x9A, 0, 1}, {0, 9, 10, 9}},
    {"Rle4DeltaPastTheTop", 4, 2, 1, {0, 2, 0, 1, 2, 0x77, 0, 1}, {0, 0}},
    {"Rle4DeltaPastTheRowEnd", 4, 3, 2, {0, 2, 200, 0, 4, 0x11, 0, 0, 1, 0xF0, 0, 1}, {15, 0, 0, 0, 0, 0}},
    {"Rle4NoEndMarker", 4, 2, 2, {2, 0x12}, {0, 0, 1, 2}},
    {"Rle4StopsInAnAbsoluteRun", 4, 4, 1, {0, 4, 0x12}, {1, 2, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Streams, HostileRle, ::testing::ValuesIn(kHostileRle),
                         [](const auto& row) { return row.param.name; });

// ---------------------------------------------------------------------------
// Inputs the fuzzers once failed on, kept so that they never fail again.

std::vector<std::filesystem::path> regression_inputs(const char* target) {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path dir = std::filesystem::path(TI_FUZZ_REGRESSIONS) / target;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

Bytes file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FuzzRegressions, EveryKeptInputPassesTheChecks) {
  const auto bmp = regression_inputs("bmp"), rules = regression_inputs("tile_rules");
  if (bmp.empty() && rules.empty()) GTEST_SKIP() << "no regression inputs kept";
  for (const auto& p : bmp) EXPECT_EQ(fuzz::check_bitmap_bytes(file_bytes(p)).failure, "") << p;
  for (const auto& p : rules) EXPECT_EQ(fuzz::check_tile_rules(file_bytes(p)), "") << p;
}

// ---------------------------------------------------------------------------
// Pictures that claim far more than their few bytes are refused before any
// memory is taken for them: in a child whose address space has little room
// beyond what it already uses.

#ifndef _WIN32

[[maybe_unused]] std::size_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The high-water mark of resident memory; where the system allows, reset first.
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

long peak_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(HostileTiles, AHugePictureInAFewBytesIsRefusedWithBoundedMemory) {
  BmpFile rle8;  // 60000 x 60000, a run and the end marker
  rle8.width = 60000;
  rle8.height = 60000;
  rle8.bit_count = 8;
  rle8.compression = 1;
  rle8.palette = test::grey_palette(2);
  rle8.pixels = {255, 1, 0, 1};
  BmpFile rle4 = rle8;
  rle4.bit_count = 4;
  rle4.compression = 2;
  BmpFile plain = rle8;  // uncompressed: the rows would have to be in the file
  plain.bit_count = 24;
  plain.compression = 0;
  plain.palette.clear();
  BmpFile wide = rle8;  // one row as wide as a header can say
  wide.width = INT32_MAX;
  wide.height = 1;
  const Bytes files[] = {rle8.bytes(), rle4.bytes(), plain.bytes(), wide.bytes()};
  test::TempDir dir;
  for (std::size_t i = 0; i < std::size(files); ++i) {
    ASSERT_LT(files[i].size(), 100u);
    test::write_file(dir.file(std::to_string(i) + ".bmp"), files[i]);
  }

  const std::string out = test::in_child([&] {
#ifndef TI_UNDER_SANITIZER  // the sanitizer's shadow memory needs the whole address space
    const rlim_t room = address_space_in_use() + (48u << 20);
    const rlimit r{room, room};
    setrlimit(RLIMIT_AS, &r);
#endif
    reset_peak_resident();
    const long before = peak_resident_kib();
    std::string result;
    Bitmap b;
    for (std::size_t i = 0; i < std::size(files); ++i) {
      try {
        load_bitmap(dir.file(std::to_string(i) + ".bmp"), b);
        result += "(loaded)|";
      } catch (const Error& e) {
        result += std::string(e.what()) + "|";
      }
    }
    return result + std::to_string(peak_resident_kib() - before);
  });
  ASSERT_EQ(out.find("(child ended"), std::string::npos) << out;

  const std::string too_large = test::out_of_memory_message() + "|";
  const std::size_t cut = out.rfind('|');
  ASSERT_NE(cut, std::string::npos) << out;
  EXPECT_EQ(out.substr(0, cut + 1), too_large + too_large + "Stream read error|" + too_large);
  EXPECT_LT(std::stol(out.substr(cut + 1)), 16 * 1024) << "KiB of memory taken to refuse them";
}

#endif  // _WIN32

}  // namespace
}  // namespace ti
