/*
 * Checks the rule that turns a tile's file name into a position, the way back from an index to a
 * name, and the choice of an image from a position. The name rule drops the folders, cuts at the
 * first '.', drops the last character, reads the rest in hexadecimal, and drops six characters of
 * its decimal form; what is left is the index. It is reached by extraire_coordonnees, which
 * throws, and by read_tile_name, which returns the error, and the two must agree. Tables of rows
 * drive most of the tests.
 */
#include "core/grid/fonctions_images.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/messages.h"
#include "support/test_support.h"

namespace ti {
namespace {

// One path and what reading it must give. Fill x and z together or leave both empty: the test
// looks at x alone to choose its branch, then dereferences z as well.
struct CoordinateCase {
  std::string path;                  // written with "\" separators
  std::optional<std::int32_t> x, z;  // empty: the read fails
  std::string error;                 // the message when it fails
};

void PrintTo(const CoordinateCase& c, std::ostream* os) { *os << c.path; }

// Going byte by byte is sound for the UTF-8 names too: the bytes of a multi-byte character are
// 0x80 or above, so none of them can equal a backslash (0x5C).
std::string with_separator(std::string path, char separator) {
  for (char& c : path)
    if (c == '\\') c = separator;
  return path;
}

// As a separator parameter: call with the platform's default separator.
constexpr char kDefaultSeparator = '\0';

class ExtraireCoordonnees : public ::testing::TestWithParam<std::tuple<CoordinateCase, char>> {};

TEST_P(ExtraireCoordonnees, ReadsOrRefusesTheName) {
  const auto& [c, given] = GetParam();
  const char separator = given == kDefaultSeparator ? kPathSeparator : given;
  const std::string path = with_separator(c.path, separator);
  // A plain bool, because a lambda can't capture a structured binding such as given before C++20.
  const bool default_separator = given == kDefaultSeparator;
  const auto read = [&](std::int32_t& X, std::int32_t& Z) {
    if (default_separator)
      extraire_coordonnees(path, X, Z);
    else
      extraire_coordonnees(path, X, Z, separator);
  };
  // No row expects -7, so it shows whether the call wrote to the variables.
  std::int32_t X = -7, Z = -7;
  if (c.x) {
    read(X, Z);
    EXPECT_EQ(X, *c.x) << path;
    EXPECT_EQ(Z, *c.z) << path;
  } else {
    try {
      read(X, Z);
      FAIL() << path << " read as " << X << ", " << Z;
    } catch (const ConvertError& e) {
      EXPECT_EQ(std::string(e.what()), with_separator(c.error, separator)) << path;
    }
    // A refused name must leave both outputs as they were, so that a caller can't pick up a
    // half-made position.
    EXPECT_EQ(X, -7);
    EXPECT_EQ(Z, -7);
  }
}

// 12A18C215 is 5001232917 in decimal; without its first six characters that is 2917, or 45 x 64 +
// 37, hence X 37 and Z 45. A minus sign counts among the six: FFFFFFFFFFFE7960 is -100000 and
// leaves 0. 462D3E640FFFF leaves 2147483647, the largest index, and the next code is refused. Some
// literals are split in two because a hexadecimal escape swallows the hexadecimal digits after it:
// \xBC followed directly by 5 would be read as one escape.
const CoordinateCase kCoordinateCases[] = {
    {R"(D:\tiles\set3\12A18C215t.bmp)", 37, 45, ""},
    {R"(D:\tiles\set3\12a18c215t.bmp)", 37, 45, ""},
    {R"(D:\tiles\set3\12A18C215T.BMP)", 37, 45, ""},
    {R"(D:\tiles\set3\12A18C215t)", 37, 45, ""},
    {R"(D:\tiles\set3\12A18C215t.old.bmp)", 37, 45, ""},
    {R"(D:\tiles\set3\12A18C2150.bmp)", 37, 45, ""},
    {R"(D:\tiles\set3\000000000012A18C215t.bmp)", 37, 45, ""},
    {"12A18C215t.bmp", 37, 45, ""},
    // A "." in a folder name cuts nothing: the folders are dropped first.
    {R"(D:\tiles.old\set3\12A18C215t.bmp)", 37, 45, ""},
    {R"(D:\12A18C215t.set\F4240t.bmp)", 0, 0, ""},
    {R"(D:\tiles\)", {}, {}, "'$' is not a valid integer value"},
    {R"(D:\tiles\t.bmp)", {}, {}, "'$' is not a valid integer value"},
    {R"(D:\tiles\12A18C215 t.bmp)", {}, {}, "'$12A18C215 ' is not a valid integer value"},
    {R"(D:\tiles\ 12A18C215t.bmp)", {}, {}, "'$ 12A18C215' is not a valid integer value"},
    {R"(D:\tiles\0x12A18C215t.bmp)", {}, {}, "'$0x12A18C215' is not a valid integer value"},
    {R"(D:\tiles\-12A18C215t.bmp)", {}, {}, "'$-12A18C215' is not a valid integer value"},
    {R"(D:\tiles\$12A18C215t.bmp)", {}, {}, "'$$12A18C215' is not a valid integer value"},
    {R"(D:\tiles\10000000000000000t.bmp)", {}, {}, "'$10000000000000000' is not a valid integer value"},
    {R"(D:\tiles\F423Ft.bmp)", {}, {}, "'' is not a valid integer value"},
    {R"(D:\tiles\FFFFFFFFFFFFFFFFt.bmp)", {}, {}, "'' is not a valid integer value"},
    {R"(D:\tiles\F4240t.bmp)", 0, 0, ""},
    {R"(D:\tiles\FFFFFFFFFFFE7960t.bmp)", 0, 0, ""},
    {R"(D:\tiles\12A18B6DAt.bmp)", 42, 0, ""},
    {R"(D:\tiles\462D3E640FFFFt.bmp)", 63, 33554431, ""},
    {R"(D:\tiles\462D3E6410000t.bmp)", {}, {}, "'2147483648' is not a valid integer value"},
    {R"(D:\tiles\2BDC545D6B4B87t.bmp)", {}, {}, "'78901234567' is not a valid integer value"},
    {R"(D:\tiles\12A18C6B0t.bmp)", 0, 64, ""},
    // Sixteen digits with the top bit set read as a negative code.
    {R"(D:\tiles\8000000000000000t.bmp)", {}, {}, "'72036854775808' is not a valid integer value"},
    {R"(D:\tiles\00000000000000000000F4240t.bmp)", 0, 0, ""},
    // The ignored character is one letter, however many bytes it takes.
    {"D:\\tiles\\12A18C215\xC3\xA9.bmp", 37, 45, ""},          // two bytes
    {"D:\\tiles\\12A18C215\xE2\x82\xAC.bmp", 37, 45, ""},      // three
    {"D:\\tiles\\12A18C215\xF0\x9F\x97\xBA.bmp", 37, 45, ""},  // four
    {"D:\\tuiles-\xC3\xA9t\xC3\xA9\\12A18C215t.bmp", 37, 45, ""},
    {"D:\\tiles\\12A18C2\xC3\xBC"
     "5t.bmp",
     {},
     {},
     "'$12A18C2\xC3\xBC"
     "5' is not a valid integer value"},
    {"D:\\tiles\\\xC3\xA9.bmp", {}, {}, "'$' is not a valid integer value"},
};

// Each case named from its path; the separator is the instantiation's.
std::string path_name(const ::testing::TestParamInfo<std::tuple<CoordinateCase, char>>& row) {
  // GoogleTest refuses two cases of one name in an instantiation, so a path may stand only once in
  // the table.
  return test::param_name(std::get<0>(row.param).path);
}

INSTANTIATE_TEST_SUITE_P(BackslashPaths, ExtraireCoordonnees,
                         ::testing::Combine(::testing::ValuesIn(kCoordinateCases), ::testing::Values('\\')),
                         path_name);
// The same rows with '/': each backslash of the path is replaced before the call, and the results
// must not change.
INSTANTIATE_TEST_SUITE_P(SlashPaths, ExtraireCoordonnees,
                         ::testing::Combine(::testing::ValuesIn(kCoordinateCases), ::testing::Values('/')),
                         path_name);
// The same paths with the platform's own separator: "\" on Windows.
INSTANTIATE_TEST_SUITE_P(PlatformPaths, ExtraireCoordonnees,
                         ::testing::Combine(::testing::ValuesIn(kCoordinateCases),
                                            ::testing::Values(kDefaultSeparator)),
                         path_name);

// Only the separator passed in divides folders. With a backslash given, a path written with '/' is
// one long file name, and its folders end up in the text read as hexadecimal.
TEST(ExtraireCoordonneesSeparator, TheOtherSeparatorIsAnOrdinaryCharacter) {
  std::int32_t X = 0, Z = 0;
  try {
    extraire_coordonnees("D:/tiles/12A18C215t.bmp", X, Z, '\\');
    FAIL();
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'$D:/tiles/12A18C215' is not a valid integer value");
  }
  // The reverse: with '/' given, the file name starts at "C:", and ':' is no hexadecimal digit.
  EXPECT_THROW(extraire_coordonnees(R"(C:\t\12A18C215t.bmp)", X, Z, '/'), ConvertError);
}

// The path is joined with kPathSeparator; any other default would leave the folder in the name,
// and the read would throw.
TEST(ExtraireCoordonneesSeparator, DefaultsToThePlatformSeparator) {
  std::int32_t X = 0, Z = 0;
  const std::string path = std::string("tiles") + kPathSeparator + "12A18C215t.bmp";
  extraire_coordonnees(path, X, Z);
  EXPECT_EQ(X, 37);
  EXPECT_EQ(Z, 45);
}

// One name that must be refused, with both texts its error carries: message is the short what(),
// cause the longer account of the failed step.
struct CauseCase {
  std::string name;
  std::string path;  // written with "/" separators
  std::string message;
  std::string cause;
};
void PrintTo(const CauseCase& c, std::ostream* os) { *os << c.name; }

class NamesThatDoNotRead : public ::testing::TestWithParam<CauseCase> {};

// The conversion error a job fails with names the step of the rule that
// failed and what it found, beside the message the window shows.
TEST_P(NamesThatDoNotRead, SayWhichStepFailedAndWhatItFound) {
  const CauseCase& c = GetParam();
  const NameReading r = read_tile_name(c.path, '/');
  // An ASSERT, because the lines after it dereference the error.
  ASSERT_TRUE(r.error) << c.path;
  EXPECT_EQ(std::string(r.error->what()), c.message);
  EXPECT_EQ(r.error->cause(), c.cause);
  std::int32_t X = 0, Z = 0;
  try {
    // The same name through the throwing call, which has to carry the same two texts as the
    // returned error.
    extraire_coordonnees(c.path, X, Z, '/');
    ADD_FAILURE() << c.path;
  } catch (const ConvertError& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
    EXPECT_EQ(e.cause(), c.cause);
  }
}

// A std::string and not a literal, so that literals can be joined to it with + on either side in
// the rows below.
const std::string kNoHexDigit = ", which is no hexadecimal digit";

// The rows follow the rule: no file name (step 1), text that is not hexadecimal or is too long
// (step 4), a number too short or an index too large (step 5). F423F is 999999, exactly six
// characters, so nothing is left; F4240 is 1000000 and leaves one. Only the first bad character is
// named: "hell" stops at 'h'. A hint follows for a backslash when '/' is the separator, and for
// the names of the mosaic's images, in small letters or capitals.
INSTANTIATE_TEST_SUITE_P(
    TileRules, NamesThatDoNotRead,
    ::testing::Values(
        CauseCase{"NoFileName", "D:/tiles/", "'$' is not a valid integer value",
                  "name rule, step 1: the path names no file: nothing follows its last separator"},
        CauseCase{
            "OneLetter", "D:/tiles/t.bmp", "'$' is not a valid integer value",
            "name rule, step 4: nothing is left of 't.bmp' to read in hexadecimal once it is cut at its "
            "first '.' and its last letter dropped"},
        CauseCase{"NotHexadecimal", "hello.bmp", "'$hell' is not a valid integer value",
                  "name rule, step 4: 'hell', what is left of 'hello.bmp' to read in hexadecimal, holds 'h'" +
                      kNoHexDigit},
        CauseCase{
            "ABlank", "12A18C215 t.bmp", "'$12A18C215 ' is not a valid integer value",
            "name rule, step 4: '12A18C215 ', what is left of '12A18C215 t.bmp' to read in hexadecimal, "
            "holds a blank" +
                kNoHexDigit},
        CauseCase{"APrefix", "0x12A18C215t.bmp", "'$0x12A18C215' is not a valid integer value",
                  "name rule, step 4: '0x12A18C215', what is left of '0x12A18C215t.bmp' to read in "
                  "hexadecimal, holds 'x'" +
                      kNoHexDigit},
        CauseCase{"AnAccent",
                  "12A18C2\xC3\xBC"
                  "5t.bmp",
                  "'$12A18C2\xC3\xBC"
                  "5' is not a valid integer value",
                  "name rule, step 4: '12A18C2\xC3\xBC"
                  "5', what is left of '12A18C2\xC3\xBC"
                  "5t.bmp' to read in hexadecimal, holds '\xC3\xBC'" +
                      kNoHexDigit},
        CauseCase{"AControlCharacter",
                  "12A\x1B"
                  "8t.bmp",
                  "'$12A\x1B"
                  "8' is not a valid integer value",
                  "name rule, step 4: '12A\x1B"
                  "8', what is left of '12A\x1B"
                  "8t.bmp' to read in hexadecimal, holds the control character 0x1B" +
                      kNoHexDigit},
        CauseCase{"TheOtherSeparator", "5\\12A18C215t.bmp", "'$5\\12A18C215' is not a valid integer value",
                  "name rule, step 4: '5\\12A18C215', what is left of '5\\12A18C215t.bmp' to read in "
                  "hexadecimal, holds '\\'" +
                      kNoHexDigit + " (only '/' separates folders here)"},
        CauseCase{
            "AnImage", "D:/out/image1.bmp", "'$image' is not a valid integer value",
            "name rule, step 4: 'image', what is left of 'image1.bmp' to read in hexadecimal, holds 'i'" +
                kNoHexDigit +
                " (a mosaic writes image1.bmp to image4.bmp: saved among the tiles, they are listed with "
                "them)"},
        CauseCase{
            "AnImageInCapitals", "IMAGE4.BMP", "'$IMAGE' is not a valid integer value",
            "name rule, step 4: 'IMAGE', what is left of 'IMAGE4.BMP' to read in hexadecimal, holds 'I'" +
                kNoHexDigit +
                " (a mosaic writes image1.bmp to image4.bmp: saved among the tiles, they are listed with "
                "them)"},
        CauseCase{"SeventeenDigits", "10000000000000000t.bmp",
                  "'$10000000000000000' is not a valid integer value",
                  "name rule, step 4: '10000000000000000' has more than 16 hexadecimal digits from its first "
                  "non-zero one: a tile code has 16 at most"},
        CauseCase{"ASmallCode", "12345t.bmp", "'' is not a valid integer value",
                  "name rule, step 5: the tile code 12345 is 74565 in decimal: six characters or fewer leave "
                  "nothing once the first six are dropped (the smallest code that reads is F4240, 1000000)"},
        CauseCase{
            "ASmallCodeWithZeros", "000F423Ft.bmp", "'' is not a valid integer value",
            "name rule, step 5: the tile code F423F is 999999 in decimal: six characters or fewer leave "
            "nothing once the first six are dropped (the smallest code that reads is F4240, 1000000)"},
        CauseCase{
            "ANegativeCode", "FFFFFFFFFFFFFFFFt.bmp", "'' is not a valid integer value",
            "name rule, step 5: the tile code FFFFFFFFFFFFFFFF is -1 in decimal (sixteen digits from 8 up "
            "make a negative code): six characters or fewer leave nothing once the first six are dropped "
            "(the smallest code that reads is F4240, 1000000)"},
        CauseCase{
            "AnIndexTooLarge", "462D3E6410000t.bmp", "'2147483648' is not a valid integer value",
            "name rule, step 5: the tile code 462D3E6410000 is 1234562147483648 in decimal; what follows "
            "its first six characters, 2147483648, is above 2147483647, the largest tile index"}),
    [](const auto& row) { return row.param.name; });

// A name that reads carries no error, whatever the rule made of it.
TEST(TileRules, ANameThatReadsHasNoError) {
  const NameReading r = read_tile_name("D:/tiles.old/12A18C215t.bmp", '/');
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.index, 2917);
  EXPECT_EQ(r.X, 37);
  EXPECT_EQ(r.Z, 45);
}

struct NameMaking {
  std::int32_t index;
  std::string prefix, ignored, name;
};
void PrintTo(const NameMaking& c, std::ostream* os) { *os << c.name; }

class TileFileName : public ::testing::TestWithParam<NameMaking> {};

// A name made for an index reads back as that index.
TEST_P(TileFileName, ReadsAsItsIndex) {
  const NameMaking& c = GetParam();
  const std::string name = tile_file_name(c.index, c.prefix, c.ignored);
  EXPECT_EQ(name, c.name);
  // Reading the name back ties the writer to the reader, which comparing with a fixed name alone
  // would not do.
  const NameReading r = read_tile_name(name);
  ASSERT_FALSE(r.error) << r.error->what();
  EXPECT_EQ(r.index, c.index);
}

// The prefix and the index are joined as one decimal number, then written in hexadecimal: 100000
// and 2917 give 1000002917, or 3B9AD565. A short index is filled with zeros to four digits, so
// 123456 and 42 give 1234560042; a longer one stays as it is. The ignored character may take
// several bytes, as in the last row.
INSTANTIATE_TEST_SUITE_P(TileRules, TileFileName,
                         ::testing::Values(NameMaking{2917, "100000", "t", "3B9AD565t.bmp"},
                                           NameMaking{2917, "500123", "t", "12A18C215t.bmp"},
                                           NameMaking{0, "100000", "t", "3B9ACA00t.bmp"},
                                           NameMaking{42, "123456", "_", "4995E42A_.bmp"},
                                           NameMaking{4096, "500123", "t", "12A18C6B0t.bmp"},
                                           NameMaking{2147483647, "123456", "t", "462D3E640FFFFt.bmp"},
                                           NameMaking{3845, "999999", "\xC3\xA9", "2540BCBF5\xC3\xA9.bmp"}),
                         [](const auto& row) {
                           // Neither number is unique alone: 2917 comes with two prefixes, and
                           // 123456 with two indexes.
                           return "Index" + std::to_string(row.param.index) + "Prefix" + row.param.prefix;
                         });

// The reader drops exactly six characters, so the prefix has to fill them. A leading zero would
// vanish in the number: 012345 before 2917 makes 123452917, and dropping six leaves 917, a wrong
// index.
TEST(TileRules, ANamePrefixIsSixDigitsTheFirstNotZero) {
  EXPECT_TRUE(valid_name_prefix("100000"));
  EXPECT_TRUE(valid_name_prefix("999999"));
  // "-12345" and the last entry are six characters long, so counting characters alone would let
  // them through.
  for (const char* prefix : {"", "12345", "1234567", "012345", "12a456", "-12345", " 12345"})
    EXPECT_FALSE(valid_name_prefix(prefix)) << prefix;
}

// A position and the image it belongs to, 1 to 4, or 0 when it lies in none.
struct QuadrantCase {
  std::int32_t x, z, quadrant;
};

void PrintTo(const QuadrantCase& c, std::ostream* os) { *os << c.x << ", " << c.z; }

class NumeroImage : public ::testing::TestWithParam<QuadrantCase> {};

TEST_P(NumeroImage, MapsThePositionToItsQuadrant) {
  const auto& c = GetParam();
  EXPECT_EQ(numero_image(c.x, c.z), c.quadrant) << c.x << ", " << c.z;
}

// x from 0 to 31 picks image 1 or 3, and x from 32 to 63 image 2 or 4; z from 32 up picks 1 or 2,
// and z below 32 picks 3 or 4. Only x can fall outside: -1 and 64 give 0, whereas z has no outer
// limit, so z -5 still gives 3 and z 100 gives 2.
INSTANTIATE_TEST_SUITE_P(Borders, NumeroImage,
                         ::testing::Values(QuadrantCase{0, 32, 1}, QuadrantCase{31, 63, 1},
                                           QuadrantCase{32, 32, 2}, QuadrantCase{0, 0, 3},
                                           QuadrantCase{31, 31, 3}, QuadrantCase{32, 0, 4},
                                           QuadrantCase{63, 31, 4}, QuadrantCase{64, 0, 0},
                                           QuadrantCase{-1, 40, 0}, QuadrantCase{10, -5, 3},
                                           QuadrantCase{40, 100, 2}, QuadrantCase{37, 45, 2},
                                           QuadrantCase{0, 64, 1}, QuadrantCase{63, 33554431, 2},
                                           QuadrantCase{INT32_MIN, 0, 0}, QuadrantCase{INT32_MAX, 0, 0},
                                           QuadrantCase{5, INT32_MIN, 3}, QuadrantCase{33, INT32_MAX, 2}),
                         [](const auto& row) {
                           return "X" + test::param_name(row.param.x) + "Z" + test::param_name(row.param.z);
                         });

}  // namespace
}  // namespace ti
