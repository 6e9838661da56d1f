// The command line's parser, called in-process: what each argument makes
// of the request, and the one line each misuse is told with.
#include "tools/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace cli {
namespace {

struct ParseCase {
  std::string name;
  std::vector<std::string> args;
  std::function<void(const Request&)> expect;
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class Parses : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parses, TheArgumentsIntoTheRequest) {
  const Request r = parse_command_line(GetParam().args);
  GetParam().expect(r);
}

// The list parts in order: "scan:PATH", "from:PATH", "pattern:PATH" or "file:PATH".
std::vector<std::string> parts(const Request& r) {
  std::vector<std::string> out;
  for (const ListPart& p : r.list)
    out.push_back((p.kind == ListPart::Scan        ? "scan:"
                   : p.kind == ListPart::FilesFrom ? "from:"
                   : p.kind == ListPart::Pattern   ? "pattern:"
                                                   : "file:") +
                  p.path);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Parses,
    ::testing::Values(
        ParseCase{"HelpAnywhereBeforeTwoDashes",
                  {"mosaic", "--colour", "-h"},
                  [](const Request& r) { EXPECT_EQ(r.command, Command::Help); }},
        ParseCase{"HelpAfterTwoDashesIsAFile",
                  {"check", "--", "--help"},
                  [](const Request& r) {
                    EXPECT_EQ(r.command, Command::Check);
                    EXPECT_EQ(parts(r), (std::vector<std::string>{"file:--help"}));
                  }},
        ParseCase{"Version",
                  {"sort", "--version"},
                  [](const Request& r) { EXPECT_EQ(r.command, Command::Version); }},
        ParseCase{"TheListInCommandLineOrder",
                  {"sort", "a.bmp", "--scan", "d1", "--save", "out", "b.bmp", "--scan=d2"},
                  [](const Request& r) {
                    EXPECT_EQ(r.command, Command::Sort);
                    EXPECT_EQ(parts(r),
                              (std::vector<std::string>{"file:a.bmp", "scan:d1", "file:b.bmp", "scan:d2"}));
                    EXPECT_EQ(r.save, "out");
                  }},
        ParseCase{"ListsFromFilesInOrder",
                  {"check", "a.bmp", "--files-from", "l1", "--scan", "d", "--files-from=-", "-0", "b.bmp"},
                  [](const Request& r) {
                    EXPECT_EQ(parts(r), (std::vector<std::string>{"file:a.bmp", "from:l1", "scan:d", "from:-",
                                                                  "file:b.bmp"}));
                    EXPECT_TRUE(r.null_separated);
                  }},
        ParseCase{"LinesByDefault",
                  {"sort", "--save", "o", "--files-from", "l"},
                  [](const Request& r) {
                    EXPECT_FALSE(r.null_separated);
                    EXPECT_FALSE(r.sync);
                  }},
        ParseCase{"SyncForEachJob",
                  {"rename", "--sync", "--save", "o", "x.bmp"},
                  [](const Request& r) { EXPECT_TRUE(r.sync); }},
        ParseCase{"ValuesAfterAnEqualsSign",
                  {"mosaic", "--save=out=1", "--quadrants=24", "--overview=o.bmp", "x.bmp"},
                  [](const Request& r) {
                    EXPECT_EQ(r.save, "out=1");
                    EXPECT_EQ(r.quadrants, "24");
                    EXPECT_EQ(r.overview, "o.bmp");
                  }},
        ParseCase{"NoQuadrants",
                  {"rename", "--save", "out", "--quadrants", "", "x.bmp"},
                  [](const Request& r) { EXPECT_EQ(r.quadrants, ""); }},
        ParseCase{"DefaultQuadrants",
                  {"check", "x.bmp"},
                  [](const Request& r) {
                    EXPECT_EQ(r.quadrants, "1234");
                    EXPECT_FALSE(r.quiet);
                    EXPECT_FALSE(r.json);
                  }},
        ParseCase{"Flags",
                  {"check", "-q", "--json", "--map", "x.bmp"},
                  [](const Request& r) {
                    EXPECT_TRUE(r.quiet);
                    EXPECT_TRUE(r.json);
                    EXPECT_TRUE(r.map);
                  }},
        ParseCase{"AValueThatLooksLikeAnOption",
                  {"sort", "--save", "--scan", "x.bmp"},
                  [](const Request& r) {
                    EXPECT_EQ(r.save, "--scan");
                    EXPECT_EQ(parts(r), (std::vector<std::string>{"file:x.bmp"}));
                  }},
        ParseCase{"ALoneDashIsAFile",
                  {"check", "-"},
                  [](const Request& r) { EXPECT_EQ(parts(r), (std::vector<std::string>{"file:-"})); }},
        ParseCase{"Sample",
                  {"sample", "dir", "--count", "7", "--size=33", "--bits", "8", "--rle"},
                  [](const Request& r) {
                    EXPECT_EQ(r.command, Command::Sample);
                    EXPECT_EQ(r.folder, "dir");
                    EXPECT_EQ(r.sample.count, 7);
                    EXPECT_EQ(r.sample.size, 33);
                    EXPECT_EQ(r.sample.bits, 8);
                    EXPECT_TRUE(r.sample.rle);
                  }}),
    [](const auto& row) { return row.param.name; });

struct RefusalCase {
  std::string name;
  std::vector<std::string> args;
  std::string message;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refuses, WithOneLineNamingTheProblem) {
  try {
    parse_command_line(GetParam().args);
    ADD_FAILURE() << "no usage error";
  } catch (const UsageError& e) {
    EXPECT_EQ(e.what, GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Refuses,
    ::testing::Values(
        RefusalCase{"NothingGiven", {}, "no command given"},
        RefusalCase{"UnknownCommand",
                    {"paint"},
                    "unknown command 'paint' (commands: mosaic, sort, rename, check, sample)"},
        RefusalCase{"OptionFirst",
                    {"-q", "check"},
                    "no command before '-q' (commands: mosaic, sort, rename, check, sample)"},
        RefusalCase{"MissingSave", {"sort", "x.bmp"}, "sort needs --save DIR"},
        RefusalCase{"MissingValue", {"mosaic", "--save", "out", "--quadrants"}, "--quadrants needs a value"},
        RefusalCase{"ValueForAFlag", {"check", "--map=1", "x.bmp"}, "--map takes no value"},
        RefusalCase{"NotForThisCommand", {"check", "--save", "out", "x.bmp"}, "check takes no option --save"},
        RefusalCase{"GivenTwice", {"mosaic", "--save", "a", "--save", "b", "x.bmp"}, "--save is given twice"},
        RefusalCase{"BadQuadrant",
                    {"check", "--quadrants", "05", "x.bmp"},
                    "--quadrants takes the digits 1 to 4, not '05'"},
        RefusalCase{"EmptySave", {"sort", "--save=", "x.bmp"}, "--save needs a folder, not an empty text"},
        RefusalCase{"EmptyScan", {"check", "--scan", ""}, "--scan needs a folder, not an empty text"},
        RefusalCase{"EmptyFilesFrom",
                    {"check", "--files-from="},
                    "--files-from needs a file name, not an empty text"},
        RefusalCase{"StandardInputTwice",
                    {"check", "--files-from", "-", "--files-from", "-"},
                    "--files-from - is given twice: standard input is read once"},
        RefusalCase{"NullForSample", {"sample", "d", "--null"}, "sample takes no option --null"},
        RefusalCase{"SyncForCheck", {"check", "--sync", "x.bmp"}, "check takes no option --sync"},
        RefusalCase{"EmptyOverview",
                    {"mosaic", "--save", "o", "--overview", "", "x.bmp"},
                    "--overview needs a file name, not an empty text"},
        RefusalCase{"NotANumber", {"sample", "d", "--size", "12x"}, "--size wants a number, not '12x'"},
        RefusalCase{"NumberWithABlank", {"sample", "d", "--size", " 12"}, "--size wants a number, not ' 12'"},
        RefusalCase{"SizeOutOfRange", {"sample", "d", "--size", "65536"}, "--size takes 1 to 65535"},
        RefusalCase{"Bits", {"sample", "d", "--bits", "2"}, "--bits takes 1, 4, 8, 16, 24 or 32, not 2"},
        RefusalCase{"RleAt24Bits", {"sample", "d", "--rle"}, "--rle needs --bits 4 or 8"},
        RefusalCase{"TwoSampleFolders", {"sample", "a", "b"}, "sample takes one folder, not also 'b'"}),
    [](const auto& row) { return row.param.name; });

// Wildcards and quotes: what cmd leaves to the program on Windows, and
// plain characters of a name elsewhere.
TEST(CommandLine, WildcardsAndQuotesOnlyMeanSomethingOnWindows) {
  const Request r = parse_command_line({"check", "a*.bmp", "b?.bmp", "--", "c*"});
#ifdef _WIN32
  EXPECT_EQ(parts(r), (std::vector<std::string>{"pattern:a*.bmp", "pattern:b?.bmp", "pattern:c*"}));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"check", "a\"b"},
                                             {"check", "--scan=a\""},
                                             {"sort", "--save", "a\"", "x"},
                                             {"mosaic", "--save", "s", "--overview", "o\"", "x"},
                                             {"check", "--files-from", "l\""},
                                             {"sample", "d\""}}) {
    EXPECT_THROW(parse_command_line(args), UsageError) << args[1];
  }
#else
  EXPECT_EQ(parts(r), (std::vector<std::string>{"file:a*.bmp", "file:b?.bmp", "file:c*"}));
  EXPECT_EQ(parts(parse_command_line({"check", "a\"b"})), (std::vector<std::string>{"file:a\"b"}));
#endif
}

TEST(CommandLine, HelpGivesEveryCommandOptionAndExitStatus) {
  const std::string help = kHelp;
  for (const char* text :
       {"mosaic --save DIR", "sort   --save DIR", "rename --save DIR", "check  [OPTION]", "sample DIR",
        "--files-from FILE", "-0, --null", "--sync", "byte order mark", "failures are still printed",
        "Exit status:\n  0 ", "\n  1 ", "\n  2 ", "\n  129  stopped by SIGHUP", "\n  130  stopped by SIGINT",
        "\n  141 ", "\n  143  stopped by SIGTERM", "Environment:\n  TI_THREADS=N", "Ctrl+C (SIGINT)"})
    EXPECT_NE(help.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace cli
