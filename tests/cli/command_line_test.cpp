// The command line's parser, called in-process: what each argument makes
// of the request, and the one line each misuse is told with; the help it
// prints, and what `place` says of a name.
#include "tools/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/files/paths.h"
#include "tools/help.h"
#include "tools/tile_place.h"

namespace cli {
namespace {

// Feeds the parser, the help builder and place_text directly and compares what comes back with
// written-out expectations. Three tables drive parameterised tests: accepted lines go through
// parse_command_line to a check of the Request, refused lines must throw UsageError with an exact
// message, and tile names go to place_text for a text and a flag. Plain tests then hold the help
// against command_table() and option_table(), so an entry of either cannot drop out of the help
// unnoticed. The cases share no state.
struct ParseCase {
  // Ends the test's name, so it must be unique in the table and hold only ASCII letters, digits
  // and underscores, which is all GoogleTest accepts there.
  std::string name;
  std::vector<std::string> args;
  // Checks only the fields its row is about; an ASSERT inside would leave the lambda, not the
  // test.
  std::function<void(const Request&)> expect;
};
// GoogleTest finds this by argument type, so it must stay in the namespace of ParseCase; without
// it a failing row would be shown as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class Parses : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parses, TheArgumentsIntoTheRequest) {
  const Request r = parse_command_line(GetParam().args);
  GetParam().expect(r);
}

// The list parts in order: "scan:PATH", "from:PATH", "pattern:PATH" or "file:PATH".
std::vector<std::string> parts(const Request& r) {
  std::vector<std::string> out;
  // Walks the list front to back, so the strings compare order as well as content. A kind other
  // than the three named comes out as "file:", so a new kind needs its own branch or it would pass
  // for a file.
  for (const ListPart& p : r.list)
    out.push_back((p.kind == ListPart::Scan        ? "scan:"
                   : p.kind == ListPart::FilesFrom ? "from:"
                   : p.kind == ListPart::Pattern   ? "pattern:"
                                                   : "file:") +
                  p.path);
  return out;
}

// Help and version outrank the rest of the line: sort --version passes with no --save, which sort
// otherwise demands.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Parses,
    ::testing::Values(
        ParseCase{"HelpAnywhereBeforeTwoDashes",
                  {"mosaic", "--colour", "-h"},
                  [](const Request& r) {
                    // The -h is obeyed though it comes last and --colour stands before it, so help
                    // has to be looked for before the other arguments are judged.
                    EXPECT_EQ(r.command, Command::Help);
                    EXPECT_EQ(r.help_topic, "mosaic");
                  }},
        ParseCase{"HelpAlone",
                  {"--help"},
                  [](const Request& r) {
                    EXPECT_EQ(r.command, Command::Help);
                    EXPECT_EQ(r.help_topic, "");
                  }},
        ParseCase{"HelpBeforeACommand",
                  {"-h", "sort", "x.bmp"},
                  [](const Request& r) { EXPECT_EQ(r.help_topic, "sort"); }},
        ParseCase{"HelpBeforeSomethingElse",
                  {"--help", "paint"},
                  [](const Request& r) {
                    EXPECT_EQ(r.command, Command::Help);
                    // An unknown word after --help is passed over and the whole help is meant,
                    // whereas the command form, help paint, is refused.
                    EXPECT_EQ(r.help_topic, "");
                  }},
        ParseCase{"HelpCommand",
                  {"help"},
                  [](const Request& r) {
                    EXPECT_EQ(r.command, Command::Help);
                    EXPECT_EQ(r.help_topic, "");
                  }},
        ParseCase{"HelpCommandOfACommand",
                  {"help", "place"},
                  [](const Request& r) {
                    EXPECT_EQ(r.command, Command::Help);
                    EXPECT_EQ(r.help_topic, "place");
                  }},
        ParseCase{"PlaceTakesNames",
                  {"place", "a.bmp", "--", "-b.bmp"},
                  [](const Request& r) {
                    EXPECT_EQ(r.command, Command::Place);
                    // The two dashes are dropped and end the options, so -b.bmp after them is a
                    // name in spite of its leading dash.
                    EXPECT_EQ(r.names, (std::vector<std::string>{"a.bmp", "-b.bmp"}));
                  }},
        ParseCase{"NameTakesAPlace",
                  {"name", "63", "33554431"},
                  [](const Request& r) {
                    EXPECT_EQ(r.command, Command::Name);
                    EXPECT_EQ(r.x, 63);
                    // The largest row allowed: with 64 columns to a row the index is Z * 64 + X,
                    // here 33554431 * 64 + 63 = 2147483647, the top of a signed 32-bit integer.
                    // Row 33554432 would start at 2147483648.
                    EXPECT_EQ(r.z, 33554431);
                    EXPECT_EQ(r.prefix, "100000");
                    EXPECT_EQ(r.ignored, "t");
                  }},
        ParseCase{"NameTakesAPrefixAndALetter",
                  {"name", "--prefix=123456", "0", "--char", "\xC3\xA9", "7"},
                  [](const Request& r) {
                    EXPECT_EQ(r.x, 0);
                    EXPECT_EQ(r.z, 7);
                    EXPECT_EQ(r.prefix, "123456");
                    // Two bytes in UTF-8 but one letter, so --char has to count characters and not
                    // bytes; the first byte alone is refused.
                    EXPECT_EQ(r.ignored, "\xC3\xA9");
                  }},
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
                    // Scan folders and plain files share one list, so d1 stays between a.bmp and
                    // b.bmp; --save and its value take no place in it.
                    EXPECT_EQ(parts(r),
                              (std::vector<std::string>{"file:a.bmp", "scan:d1", "file:b.bmp", "scan:d2"}));
                    EXPECT_EQ(r.save, "out");
                  }},
        ParseCase{"ListsFromFilesInOrder",
                  {"check", "a.bmp", "--files-from", "l1", "--scan", "d", "--files-from=-", "-0", "b.bmp"},
                  [](const Request& r) {
                    EXPECT_EQ(parts(r), (std::vector<std::string>{"file:a.bmp", "from:l1", "scan:d", "from:-",
                                                                  "file:b.bmp"}));
                    // One flag covers every list of the line, l1 as well, though -0 comes after
                    // both of them.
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
                    // Leaving --quadrants out gives all four, while the empty value in the row
                    // above stays empty: the parser has to tell absent from empty.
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
                    // An option that needs a value takes the next argument whatever it looks like,
                    // so --scan becomes the folder's name and x.bmp remains a file.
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
                    // Accepted because --bits 8 is given. With --rle alone the line is refused, so
                    // the default depth is neither 4 nor 8.
                    EXPECT_TRUE(r.sample.rle);
                  }}),
    [](const auto& row) { return row.param.name; });

// One misuse and the text it is told with. The text is compared whole, so a new command changes
// every row that lists the commands.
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
    // Here what is a data member of UsageError, not the function of std::exception, and compares
    // as text.
    EXPECT_EQ(e.what, GetParam().message);
  }
}

// Values are refused for form as well as range: 000000000001 equals 1 and would be in range, yet
// its twelve digits are turned down, while 33554432 is one past the last row. An empty --save=
// counts as given and gets another message than --save left out. An option that belongs to other
// commands is refused by name, as --save is for check. The two dashes before -1 let it reach the
// range check as a plain argument.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Refuses,
    ::testing::Values(
        RefusalCase{"NothingGiven", {}, "no command given"},
        RefusalCase{
            "UnknownCommand",
            {"paint"},
            "unknown command 'paint' (commands: mosaic, sort, rename, check, sample, place, name, help)"},
        RefusalCase{
            "OptionFirst",
            {"-q", "check"},
            "no command before '-q' (commands: mosaic, sort, rename, check, sample, place, name, help)"},
        RefusalCase{
            "HelpOfAnUnknownCommand",
            {"help", "paint"},
            "unknown command 'paint' (commands: mosaic, sort, rename, check, sample, place, name, help)"},
        RefusalCase{
            "HelpOfTwoCommands", {"help", "sort", "check"}, "help takes one command, not also 'check'"},
        RefusalCase{"PlaceWithoutName", {"place"}, "place needs a tile name"},
        RefusalCase{"PlaceTakesNoList", {"place", "--scan", "d"}, "place takes no option --scan"},
        RefusalCase{"NameWithoutRow", {"name", "5"}, "name takes a column X and a row Z, and only those"},
        RefusalCase{
            "NameWithThree", {"name", "5", "6", "7"}, "name takes a column X and a row Z, and only those"},
        RefusalCase{"ColumnOutsideTheGrid", {"name", "64", "0"}, "X takes 0 to 63, not '64'"},
        RefusalCase{"NegativeColumn", {"name", "--", "-1", "0"}, "X takes 0 to 63, not '-1'"},
        RefusalCase{"ColumnNotANumber", {"name", "5x", "0"}, "X takes 0 to 63, not '5x'"},
        RefusalCase{"RowBeyondAnyIndex", {"name", "0", "33554432"}, "Z takes 0 to 33554431, not '33554432'"},
        RefusalCase{
            "RowOfManyDigits", {"name", "0", "000000000001"}, "Z takes 0 to 33554431, not '000000000001'"},
        RefusalCase{"PrefixOfFiveDigits",
                    {"name", "1", "1", "--prefix", "12345"},
                    "--prefix takes six digits, the first not 0, not '12345'"},
        RefusalCase{"PrefixWithALeadingZero",
                    {"name", "1", "1", "--prefix", "012345"},
                    "--prefix takes six digits, the first not 0, not '012345'"},
        RefusalCase{"CharADot",
                    {"name", "1", "1", "--char", "."},
                    "--char takes one letter but . / \\ : * ? \" < > | and the control characters, not '.'"},
        RefusalCase{"CharTwoLetters",
                    {"name", "1", "1", "--char", "ab"},
                    "--char takes one letter but . / \\ : * ? \" < > | and the control characters, not 'ab'"},
        RefusalCase{"CharAControl",
                    {"name", "1", "1", "--char", "\t"},
                    "--char takes one letter but . / \\ : * ? \" < > | and the control characters, not '\t'"},
        RefusalCase{
            "CharHalfALetter",
            {"name", "1", "1", "--char", "\xC3"},
            "--char takes one letter but . / \\ : * ? \" < > | and the control characters, not '\xC3'"},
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
  // The same line is read on both platforms and judged differently; c* stands behind the two
  // dashes to show that they end options but leave wildcards as they are.
  const Request r = parse_command_line({"check", "a*.bmp", "b?.bmp", "--", "c*"});
#ifdef _WIN32
  EXPECT_EQ(parts(r), (std::vector<std::string>{"pattern:a*.bmp", "pattern:b?.bmp", "pattern:c*"}));
  // A double quote cannot be part of a Windows file name, so it must be refused wherever a path is
  // taken: a list entry, the values of four options, and the folder of sample.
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
  const std::string help = help_text();
  // Runs of blanks belong to the fragments, since the usage lines are padded into columns. The
  // statuses named after signals follow the shell's custom of 128 plus the signal's number:
  // SIGHUP, 1, gives 129, SIGINT, 2, gives 130 and SIGTERM, 15, gives 143.
  for (const char* text : {"mosaic --save DIR",
                           "sort   --save DIR",
                           "rename --save DIR",
                           "check  [OPTION]",
                           "sample DIR",
                           "place  NAME...",
                           "name   X Z [--prefix DIGITS] [--char C]",
                           "help [COMMAND] | COMMAND --help",
                           "--files-from FILE",
                           "-0, --null",
                           "--sync",
                           "UTF-16",
                           "failures are still printed",
                           "Exit status:\n  0 ",
                           "\n  1 ",
                           "\n  2 ",
                           "\n  129  stopped by SIGHUP",
                           "\n  130  stopped by SIGINT",
                           "\n  141 ",
                           "\n  143  stopped by SIGTERM",
                           "Environment:\n  TI_THREADS=N",
                           "Ctrl+C (SIGINT)"})
    EXPECT_NE(help.find(text), std::string::npos) << text;
}

// "  --save DIR", "  -0, --null": how the help lists an option.
std::string option_head(const OptionInfo& o) {
  // The line break and two blanks tie the match to the start of a help line, so a mention inside a
  // sentence is not counted. A null short_name or value is left out.
  return "\n  " + (o.short_name ? std::string(o.short_name) + ", " : std::string()) + o.name +
         (o.value ? std::string(" ") + o.value : std::string());
}

// Every command and every option is in the whole help, each option once, in
// no line wider than a terminal's 80 columns.
TEST(CommandLine, TheWholeHelpListsEveryCommandAndOption) {
  const std::string help = help_text();
  for (const CommandInfo& c : command_table()) {
    EXPECT_NE(help.find(std::string("\n  ") + c.name + " "), std::string::npos) << c.name;
    EXPECT_NE(help.find(std::string(c.arguments) + "\n"), std::string::npos) << c.name;
  }
  for (const OptionInfo& o : option_table()) {
    const std::size_t at = help.find(option_head(o));
    EXPECT_NE(at, std::string::npos) << o.name;
    // Searching from one past the first hit finds a second listing only. When the first search
    // failed, npos + 1 wraps to 0, the whole text is searched again, nothing is found, and no
    // second failure is added.
    EXPECT_EQ(help.find(option_head(o), at + 1), std::string::npos) << o.name;
  }
  for (std::size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
}

// A command's own help: its usage, what it does, its options and no other,
// and its examples, each naming the command.
TEST(CommandLine, EachCommandsHelpIsItsOwn) {
  for (const CommandInfo& c : command_table()) {
    const std::string help = command_help(c.name);
    // With position 0, rfind can match only at the very start, so this is a starts-with test that
    // yields 0 when it holds.
    EXPECT_EQ(
        help.rfind(std::string("Usage: traitement-images-batch ") + c.name + " " + c.arguments + "\n", 0), 0u)
        << c.name;
    // Compares two yes-or-no answers, so it fails both when an option of this command is missing
    // and when a foreign one is listed. c.bit picks out the command in the o.commands mask.
    for (const OptionInfo& o : option_table())
      EXPECT_EQ(help.find(option_head(o)) != std::string::npos, (o.commands & c.bit) != 0)
          << c.name << " " << o.name;
    const std::size_t examples = help.find("\nExamples:\n  traitement-images-batch ");
    ASSERT_NE(examples, std::string::npos) << c.name;
    // Starts at the examples, because the Usage line at the top names the command too and would
    // satisfy the search by itself. That is why the position is asserted first.
    EXPECT_NE(help.find(std::string("traitement-images-batch ") + c.name + " ", examples), std::string::npos)
        << c.name;
    EXPECT_NE(help, help_text());
  }
}

// The help text's lines: words kept whole, the first line after its head,
// or below it when the head leaves no room.
TEST(CommandLine, HelpTextIsWrappedAtWords) {
  // The width is inclusive: "three four" is exactly 10 characters and still fits, while "one two
  // three" would be 13.
  EXPECT_EQ(wrapped("one two three four", 10, 0), "one two\nthree four\n");
  // The head takes 4 columns and is padded to the indent of 6; "one two" then ends in column 13,
  // and "three" would reach 19 against a width of 14, so it goes to the next line, indented by 6.
  EXPECT_EQ(wrapped("one two three", 14, 6, "  -x"), "  -x  one two\n      three\n");
  // The head's 8 characters are already past the indent of 6, so the text starts on a line of its
  // own.
  EXPECT_EQ(wrapped("one", 20, 6, "  --long"), "  --long\n      one\n");
  EXPECT_EQ(wrapped("a unbreakablewordlongerthanthewidth b", 10, 0),
            "a\nunbreakablewordlongerthanthewidth\nb\n");
  // Seven characters but eleven bytes: it fits a width of 9 only if characters are counted, so
  // accented text is not broken too early.
  EXPECT_EQ(wrapped("\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9", 9, 0), "\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9\n");
}

struct PlaceCase {
  std::string name;
  // A folder may precede the name, and the dot in tiles.old must not be taken for the extension's.
  // The last character before the extension is dropped, and the rest is read in hexadecimal:
  // hello.bmp leaves hell.
  std::string tile;
  bool reads;
  std::string text;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class Places : public ::testing::TestWithParam<PlaceCase> {};

// Where each name lands, from its file name alone, or the job's message and
// its cause.
TEST_P(Places, SayWhereANameLandsOrWhyItDoesNotRead) {
  // Starts as the opposite of what is expected, so the check passes only if place_text really sets
  // it.
  bool reads = !GetParam().reads;
  EXPECT_EQ(place_text(GetParam().tile, reads), GetParam().text);
  EXPECT_EQ(reads, GetParam().reads);
}

// In the first row 12A18C215 is 5001232917; without its first six digits 2917 is left, which is 45
// * 64 + 37, so Z 45 and X 37. Both are 32 or more, hence right and top, quadrant 2. The cell is
// 37 - 32 = 5 across and 63 - 45 = 18 down, and at 240 pixels a cell that is (1200, 4320).
// 12A18C6B0 leaves 4096, which is row 64, the first one above the grid.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Places,
    ::testing::Values(
        PlaceCase{
            "TopRight", "12A18C215t.bmp", true,
            "12A18C215t.bmp: X 37, Z 45, quadrant 2 (top right): in image2.bmp at pixel (1200, 4320), cell "
            "5 across and 18 down\n"},
        PlaceCase{
            "ADotInAFolder", std::string("tiles.old") + ti::kPathSeparator + "4995F305t.bmp", true,
            std::string("tiles.old") + ti::kPathSeparator +
                "4995F305t.bmp: X 5, Z 60, quadrant 1 (top left): in image1.bmp at pixel (1200, 720), cell 5 "
                "across and 3 down\n"},
        PlaceCase{
            "BottomLeftCorner", "3B9ACA00t.bmp", true,
            "3B9ACA00t.bmp: X 0, Z 0, quadrant 3 (bottom left): in image3.bmp at pixel (0, 7440), cell 0 "
            "across and 31 down\n"},
        PlaceCase{
            "TopRightCorner", "3B9AD9FFt.bmp", true,
            "3B9AD9FFt.bmp: X 63, Z 63, quadrant 2 (top right): in image2.bmp at pixel (7440, 0), cell 31 "
            "across and 0 down\n"},
        PlaceCase{
            "BottomRight", "BC612At.bmp", true,
            "BC612At.bmp: X 42, Z 0, quadrant 4 (bottom right): in image4.bmp at pixel (2400, 7440), cell 10 "
            "across and 31 down\n"},
        PlaceCase{
            "AboveTheGrid", "12A18C6B0t.bmp", true,
            "12A18C6B0t.bmp: X 0, Z 64, quadrant 1 (top left): above the grid, in no image (sort and rename "
            "still write it)\n"},
        PlaceCase{
            "NotHexadecimal", "hello.bmp", false,
            "hello.bmp: '$hell' is not a valid integer value\n  name rule, step 4: 'hell', what is left of "
            "'hello.bmp' to read in hexadecimal, holds 'h', which is no hexadecimal digit\n"},
        PlaceCase{
            "TooSmall", "12345t.bmp", false,
            "12345t.bmp: '' is not a valid integer value\n  name rule, step 5: the tile code 12345 is 74565 "
            "in decimal: six characters or fewer leave nothing once the first six are dropped (the smallest "
            "code that reads is F4240, 1000000)\n"}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace cli
