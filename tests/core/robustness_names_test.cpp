// Tile names from anywhere: the ignored character is one letter, whether the
// name is UTF-8 or an older 8-bit encoding whose bytes make no UTF-8 letter;
// and shown on a terminal, no byte of a name can drive it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/grid/fonctions_images.h"
#include "core/messages.h"
#include "support/test_support.h"

namespace ti {
namespace {

struct NameCase {
  std::string name;  // a file name, read below a folder
  std::optional<std::pair<std::int32_t, std::int32_t>> position;
  std::string refused;  // the text the conversion error names
};

void PrintTo(const NameCase& c, std::ostream* os) {
  for (const char letter : c.name) {
    const auto ch = static_cast<unsigned char>(letter);
    if (ch >= 32 && ch < 127)
      *os << ch;
    else
      *os << "\\x" << std::hex << static_cast<int>(ch) << std::dec;
  }
}

class IgnoredLetter : public ::testing::TestWithParam<std::tuple<NameCase, char>> {};

TEST_P(IgnoredLetter, IsOneLetterHoweverEncoded) {
  const auto& [c, separator] = GetParam();
  const std::string path = std::string("tiles") + separator + "set" + separator + c.name;
  std::int32_t X = -1, Z = -1;
  if (c.position) {
    extraire_coordonnees(path, X, Z, separator);
    EXPECT_EQ(std::pair(X, Z), *c.position);
  } else {
    try {
      extraire_coordonnees(path, X, Z, separator);
      FAIL() << "read as " << X << ", " << Z;
    } catch (const ConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + c.refused + "' is not a valid integer value");
    }
  }
}

const std::pair<std::int32_t, std::int32_t> kExample{37, 45};

const NameCase kNames[] = {
    {"12A18C215t.bmp", kExample, ""},
    // UTF-8 letters of two, three and four bytes.
    {"12A18C215\xC3\xA9.bmp", kExample, ""},
    {"12A18C215\xE2\x82\xAC.bmp", kExample, ""},
    {"12A18C215\xF0\x9F\x97\xBA.bmp", kExample, ""},
    // Latin-1 letters: a byte that would continue a UTF-8 letter, and one that would start one.
    {"12A18C215\xB0.bmp", kExample, ""},
    {"12A18C215\xE9.bmp", kExample, ""},
    // Such a byte is a letter of its own, never part of the digit before it.
    {"12A18C215t\xA4.bmp", std::nullopt, "$12A18C215t"},
    {"\xA4.bmp", std::nullopt, "$"},
    {"\xB0\xB0.bmp", std::nullopt, "$\xB0"},
    // A UTF-8 letter cut short, or followed by a stray byte: the last byte alone is the letter.
    {"12A18C215\xE2\x82.bmp", std::nullopt, "$12A18C215\xE2"},
    {"12A18C215\xC3\xA9\xA9.bmp", std::nullopt, "$12A18C215\xC3\xA9"},
    {"12A18C215\x80\x80\x80\x80.bmp", std::nullopt, "$12A18C215\x80\x80\x80"},
};

INSTANTIATE_TEST_SUITE_P(Names, IgnoredLetter,
                         ::testing::Combine(::testing::ValuesIn(kNames), ::testing::Values('\\', '/')),
                         [](const auto& row) {
                           return (std::get<1>(row.param) == '/' ? "Slash_" : "Backslash_") +
                                  test::param_name(std::get<0>(row.param).name);
                         });

struct ShownName {
  std::string name;
  std::string text;
  std::string shown;  // on a terminal or in a log
};
void PrintTo(const ShownName& c, std::ostream* os) { *os << c.name; }

class APrintableName : public ::testing::TestWithParam<ShownName> {};

TEST_P(APrintableName, EscapesWhatCouldMoveTheCursorOrHideAnotherName) {
  EXPECT_EQ(printable_name(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Names, APrintableName,
                         ::testing::Values(ShownName{"Plain", "tiles/3B9ACA00t.bmp", "tiles/3B9ACA00t.bmp"},
                                           ShownName{"Backslashes", "C:\\tiles\\a b.bmp",
                                                     "C:\\tiles\\a b.bmp"},
                                           ShownName{"Utf8", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x97\xBA",
                                                     "\xC3\xA9t\xC3\xA9 \xF0\x9F\x97\xBA"},
                                           ShownName{"CarriageReturn", "a.bmp\r", "a.bmp\\r"},
                                           ShownName{"NamedControls", "\a\b\t\n\v\f", "\\a\\b\\t\\n\\v\\f"},
                                           ShownName{"Escape", "\x1B[2J\x1B[31mred", "\\033[2J\\033[31mred"},
                                           ShownName{"Nul", std::string("a\0b", 3), "a\\000b"},
                                           ShownName{"Delete", "a\x7F", "a\\177"},
                                           ShownName{"C1Control",
                                                     "a\xC2\x9B"
                                                     "2J",
                                                     "a\\302\\2332J"},
                                           ShownName{"NoBreakSpaceIsALetter",
                                                     "a\xC2\xA0"
                                                     "b",
                                                     "a\xC2\xA0"
                                                     "b"},
                                           ShownName{"NotUtf8", "\xFF\xFEx", "\\xff\\xfex"},
                                           ShownName{"Latin1", "\xE9t\xE9.bmp", "\\xe9t\\xe9.bmp"},
                                           ShownName{"CutShort", "x\xE2\x82", "x\\xe2\\x82"},
                                           ShownName{"Surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"}),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace ti
