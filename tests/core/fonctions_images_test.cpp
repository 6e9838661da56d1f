#include "core/grid/fonctions_images.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/messages.h"
#include "support/test_support.h"

namespace ti {
namespace {

struct CoordinateCase {
  std::string path;                  // written with "\" separators
  std::optional<std::int32_t> x, z;  // empty: the read fails
  std::string error;                 // the message when it fails
};

void PrintTo(const CoordinateCase& c, std::ostream* os) { *os << c.path; }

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
  const bool default_separator = given == kDefaultSeparator;
  const auto read = [&](std::int32_t& X, std::int32_t& Z) {
    if (default_separator)
      extraire_coordonnees(path, X, Z);
    else
      extraire_coordonnees(path, X, Z, separator);
  };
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
    EXPECT_EQ(X, -7);
    EXPECT_EQ(Z, -7);
  }
}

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
  return test::param_name(std::get<0>(row.param).path);
}

INSTANTIATE_TEST_SUITE_P(BackslashPaths, ExtraireCoordonnees,
                         ::testing::Combine(::testing::ValuesIn(kCoordinateCases), ::testing::Values('\\')),
                         path_name);
INSTANTIATE_TEST_SUITE_P(SlashPaths, ExtraireCoordonnees,
                         ::testing::Combine(::testing::ValuesIn(kCoordinateCases), ::testing::Values('/')),
                         path_name);
// The same paths with the platform's own separator: "\" on Windows.
INSTANTIATE_TEST_SUITE_P(PlatformPaths, ExtraireCoordonnees,
                         ::testing::Combine(::testing::ValuesIn(kCoordinateCases),
                                            ::testing::Values(kDefaultSeparator)),
                         path_name);

TEST(ExtraireCoordonneesSeparator, TheOtherSeparatorIsAnOrdinaryCharacter) {
  std::int32_t X = 0, Z = 0;
  try {
    extraire_coordonnees("D:/tiles/12A18C215t.bmp", X, Z, '\\');
    FAIL();
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'$D:/tiles/12A18C215' is not a valid integer value");
  }
  EXPECT_THROW(extraire_coordonnees(R"(C:\t\12A18C215t.bmp)", X, Z, '/'), ConvertError);
}

TEST(ExtraireCoordonneesSeparator, DefaultsToThePlatformSeparator) {
  std::int32_t X = 0, Z = 0;
  const std::string path = std::string("tiles") + kPathSeparator + "12A18C215t.bmp";
  extraire_coordonnees(path, X, Z);
  EXPECT_EQ(X, 37);
  EXPECT_EQ(Z, 45);
}

struct QuadrantCase {
  std::int32_t x, z, quadrant;
};

void PrintTo(const QuadrantCase& c, std::ostream* os) { *os << c.x << ", " << c.z; }

class NumeroImage : public ::testing::TestWithParam<QuadrantCase> {};

TEST_P(NumeroImage, MapsThePositionToItsQuadrant) {
  const auto& c = GetParam();
  EXPECT_EQ(numero_image(c.x, c.z), c.quadrant) << c.x << ", " << c.z;
}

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
