// traitement-images-batch as a Windows command prompt uses it: wildcards
// the program expands itself, the quote that a "\" before it keeps, and
// output to a file or a pipe in the console's code page.
#include <gtest/gtest.h>

#ifdef _WIN32

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/batch_runner.h"
#include "core/files/paths.h"
#include "support/test_support.h"
#include "tools/check_report.h"
#include "tools/console.h"

namespace ti {
namespace {

using test::as_json;
using test::batch;
using test::BatchRun;
using test::Bytes;
using test::listed_entries;
using test::Outcome;
using test::Output;

// Files whose names sort differently by case and by byte, and a folder
// whose name matches too.
struct Matches {
  // The runs get this folder as their working folder, so a relative pattern such as tiles\a* finds
  // the files made below.
  test::TempDir base;
  Matches() {
    base.make_folder("tiles");
    // The "_" (5F) lies between "A" (41) and "a" (61), so byte order would put _x.bmp second,
    // while order without regard to case, compared as capitals, puts it last. notes.txt is there
    // to be left out by the patterns.
    for (const char* name : {"b.bmp", "_x.bmp", "A.bmp", "c.BMP", "a1.bmp", "notes.txt"})
      test::write_file(base.file(std::string("tiles/") + name), Bytes{'x'});
    // This folder fits both *.bmp and ?.bmp, yet no expected list holds it: a pattern gives files
    // only.
    base.make_folder("tiles/d.bmp");
  }
};

struct PatternCase {
  std::string name;
  std::vector<std::string> args;     // "{tiles}" stands for the folder
  std::vector<std::string> entries;  // "{tiles}" likewise
};
// GoogleTest finds this overload through the type's namespace and shows the case's name in a
// failure, where it would otherwise dump the object's bytes.
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class AWildcard : public ::testing::TestWithParam<PatternCase> {};

TEST_P(AWildcard, ExpandsIntoTheFilesItMatchesInTheOrderDirListsThem) {
  Matches m;
  // Puts the real folder in place of each "{tiles}", since the temporary path is known only at run
  // time. The loop searches from the start each time and ends because the path put in does not
  // hold the key itself.
  const auto fill = [&](std::string text) {
    const std::string key = "{tiles}";
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), m.base.file("tiles"));
    return text;
  };
  // check goes on past a bad entry, so its document shows the whole expanded list.
  std::vector<std::string> args = {"check", "--json"};
  for (const std::string& a : GetParam().args) args.push_back(fill(a));
  std::vector<std::string> entries;
  for (const std::string& e : GetParam().entries) entries.push_back(fill(e));
  const Outcome r = batch(BatchRun{args, Output::File, m.base.str()});
  // Each file holds the single byte "x" and first.bmp and last.bmp do not exist, so every entry
  // fails. That gives exit status 1, and listed_entries needs it, as it reads the list from the
  // failures.
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(listed_entries(r.out), as_json(entries));
}

// The folder part of a pattern stays as typed: tiles/b* keeps its forward slash and tiles\a* stays
// relative. Case does not count in a match, so a* takes A.bmp too, and "?" is exactly one
// character, which leaves out a1.bmp and _x.bmp. In the last case each pattern expands in its own
// place and is sorted only within itself, even after "--", and plain names pass through without
// having to exist.
INSTANTIATE_TEST_SUITE_P(
    BatchCommand, AWildcard,
    ::testing::Values(PatternCase{"Star",
                                  {"{tiles}\\*.bmp"},
                                  {"{tiles}\\A.bmp", "{tiles}\\a1.bmp", "{tiles}\\b.bmp", "{tiles}\\c.BMP",
                                   "{tiles}\\_x.bmp"}},
                      PatternCase{"QuestionMark",
                                  {"{tiles}\\?.bmp"},
                                  {"{tiles}\\A.bmp", "{tiles}\\b.bmp", "{tiles}\\c.BMP"}},
                      PatternCase{"Relative", {"tiles\\a*"}, {"tiles\\A.bmp", "tiles\\a1.bmp"}},
                      PatternCase{"ForwardSlash", {"tiles/b*"}, {"tiles/b.bmp"}},
                      PatternCase{"AmongFilesInOrder",
                                  {"first.bmp", "tiles\\?.bmp", "--", "last.bmp", "tiles\\_*"},
                                  {"first.bmp", "tiles\\A.bmp", "tiles\\b.bmp", "tiles\\c.BMP", "last.bmp",
                                   "tiles\\_x.bmp"}}),
    [](const auto& row) { return row.param.name; });

TEST(BatchCommand, AWildcardThatMatchesNothingIsBadUsage) {
  Matches m;
  const Outcome r =
      batch(BatchRun{{"sort", "--save", m.base.str(), "tiles\\*.png"}, Output::File, m.base.str()});
  // A pattern without a match is refused as a misuse, status 2, and not passed on as a file name
  // that would fail with 1.
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, test::usage_error("no file matches 'tiles\\*.png'"));
}

struct QuoteCase {
  std::string name;
  std::vector<std::string> args;
  // The problem alone; usage_error adds the hint that the program prints after it.
  std::string message;
};
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class AQuoteKeptByABackslash : public ::testing::TestWithParam<QuoteCase> {};

// What cmd hands over for "C:\tiles\a\": the quote kept, and the rest of
// the line in the same argument.
TEST_P(AQuoteKeptByABackslash, GetsAHint) {
  // The arguments are refused before any path is used, so none of these folders has to exist.
  const Outcome r = batch(GetParam().args);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, test::usage_error(GetParam().message));
}

// The message quotes the argument whole but builds its two suggestions from the part before the
// quote. For C:\out" C:\tiles\a.bmp that part is C:\out, offered once without a final backslash
// and once with it doubled, the two spellings that let the quote close.
INSTANTIATE_TEST_SUITE_P(
    BatchCommand, AQuoteKeptByABackslash,
    ::testing::Values(
        QuoteCase{
            "Scan",
            {"check", "--scan", "C:\\tiles\\a\""},
            "--scan 'C:\\tiles\\a\"': a \\ just before a closing quote keeps the quote in the argument; "
            "write \"C:\\tiles\\a\" or \"C:\\tiles\\a\\\\\""},
        QuoteCase{
            "SaveWithTheRestOfTheLine",
            {"sort", "--save", "C:\\out\" C:\\tiles\\a.bmp"},
            "--save 'C:\\out\" C:\\tiles\\a.bmp': a \\ just before a closing quote keeps the quote in the "
            "argument; write \"C:\\out\" or \"C:\\out\\\\\""},
        QuoteCase{"File",
                  {"check", "C:\\tiles\\a\""},
                  "'C:\\tiles\\a\"': a \\ just before a closing quote keeps the quote in the argument; write "
                  "\"C:\\tiles\\a\" or \"C:\\tiles\\a\\\\\""}),
    [](const auto& row) { return row.param.name; });

// Text to a file or a pipe is in the code page the console shows, the OEM
// one when there is no console; a JSON document is UTF-8 whatever it is.
TEST(BatchCommand, TextToAFileIsInTheConsolesCodePage) {
  test::TempDir tiles, save;
  const std::string tile = tiles.file("12A18C215t.bmp");
  test::write_file(tile, test::solid_tile(2, 2, 1, 2, 3));
  // Nothing is written under this name, so check and sort fail on it and have to print its
  // accented letters.
  const std::string missing = tiles.file("\xC3\xA9t\xC3\xA9.bmp");  // "été.bmp"
  // The bytes are spelled out so that the text is UTF-8 whatever encoding the compiler assumes for
  // the source.
  const std::string done = "Traitement Termin\xC3\xA9";

  const Outcome plain = batch({"sort", "--save", save.str(), tile});
  EXPECT_EQ(plain.out, test::written_text(done) + test::kNewline);
  // Where the OEM code page is itself UTF-8, these two bytes are the right output, so their
  // absence can only be asked for elsewhere.
  if (GetOEMCP() != CP_UTF8) {
    EXPECT_EQ(plain.out.find("\xC3\xA9"), std::string::npos) << "written as UTF-8";
  }
  const Outcome json = batch({"check", "--json", missing});
  // The path is looked for as UTF-8, without written_text, because the document does not follow
  // the code page.
  EXPECT_NE(json.out.find(cli::json_string(missing)), std::string::npos) << json.out;

  // Where a console can be had (not under Wine without a display).
  for (const unsigned page : {1252u, 850u, 65001u}) {
    // The values after the arguments go by BatchRun's member order: output, folder, size limit,
    // input, then the code page.
    const Outcome in_console =
        batch(BatchRun{{"sort", "--save", save.str(), tile}, Output::File, "", 0, "", page});
    // -1 means that no console could be made. The test then ends with the checks made so far and
    // does not fail.
    if (in_console.code == -1) break;
    EXPECT_EQ(in_console.out, test::written_text(done, page) + test::kNewline) << page;
    const Outcome failed =
        batch(BatchRun{{"sort", "--save", save.str(), missing}, Output::File, "", 0, "", page});
    EXPECT_NE(failed.err.find(test::written_text(missing, page)), std::string::npos) << page << failed.err;
    const Outcome report = batch(BatchRun{{"check", "--json", missing}, Output::File, "", 0, "", page});
    // The document has to match, byte for byte, the one written without a console.
    EXPECT_EQ(report.out, json.out) << page;
  }
}

struct CodePageCase {
  std::string name;
  unsigned page;
  std::string text;  // "Traitement Terminé, ü, 水" in it
};
void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.name; }

class TextInACodePage : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(TextInACodePage, HasItsLettersAndAQuestionMarkForOthers) {
  // The conversion is called directly, so these cases need no console. The input holds é, ü and 水;
  // the last has no place in code page 850 or 1252 and comes out as one "?", not one for each of
  // its three bytes.
  EXPECT_EQ(cli::in_code_page("Traitement Termin\xC3\xA9, \xC3\xBC, \xE6\xB0\xB4", GetParam().page),
            GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(BatchCommand, TextInACodePage,
                         ::testing::Values(CodePageCase{"Oem850", 850, "Traitement Termin\x82, \x81, ?"},
                                           CodePageCase{"Ansi1252", 1252, "Traitement Termin\xE9, \xFC, ?"},
                                           CodePageCase{"Utf8", 65001,
                                                        "Traitement Termin\xC3\xA9, \xC3\xBC, \xE6\xB0\xB4"}),
                         [](const auto& row) { return row.param.name; });

// A list's bytes read back from the code page a console wrote them in; a
// byte that starts no character there is no text.
TEST(BatchCommand, TextReadsBackFromItsCodePage) {
  EXPECT_EQ(cli::utf8_from_code_page("\x82t\x82 \x81.bmp", 850), "\xC3\xA9t\xC3\xA9 \xC3\xBC.bmp");
  EXPECT_EQ(cli::utf8_from_code_page("\xE9t\xE9.bmp", 1252), "\xC3\xA9t\xC3\xA9.bmp");
  EXPECT_EQ(cli::utf8_from_code_page("a.bmp\x82", 932), std::nullopt);  // a lead byte with nothing after
  EXPECT_EQ(cli::utf8_from_utf16(L"a\xD800"), std::nullopt);
}

}  // namespace
}  // namespace ti

#endif  // _WIN32
