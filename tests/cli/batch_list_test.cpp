// How traitement-images-batch builds its list: FILEs, --scan and
// --files-from in command-line order, each name as it is given.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/batch_runner.h"
#include "core/files/paths.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::as_json;
using test::batch;
using test::BatchRun;
using test::Bytes;
using test::listed_entries;
using test::Outcome;
using test::Output;
namespace fs = std::filesystem;

// One list file and what it must append. `names` gives both the expected entry count and the
// expected entries, so a case states the outcome once.
struct ListCase {
  std::string name;
  std::string bytes;  // the list file's
  bool null_separated;
  bool from_standard_input;
  std::vector<std::string> names;  // what the list appends
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class AListOfNames : public ::testing::TestWithParam<ListCase> {};

// The folder holds nothing but the list file, so none of the listed names exists and `check` is
// expected to end with 1. The cases look at how the names were split, not at any image.
TEST_P(AListOfNames, AppendsEachNameAsItIs) {
  const ListCase& c = GetParam();
  test::TempDir base;
  test::write_file(base.file("list"), Bytes(c.bytes.begin(), c.bytes.end()));
  BatchRun run{
      {"check", "--json", "--files-from", c.from_standard_input ? "-" : "list"}, Output::File, base.str()};
  // `--null` is put after `--files-from` and its value, so these cases also need it to apply to a
  // list named earlier on the command line.
  if (c.null_separated) run.args.push_back("--null");
  if (c.from_standard_input) run.input = c.bytes;
  const Outcome r = batch(run);
  EXPECT_EQ(r.code, 1) << r.err;
  // The comma closes the number, so that 2 does not match the start of 20. The count is checked on
  // its own because `listed_entries` stops at the first index it cannot find.
  EXPECT_NE(r.out.find("\"entries\": " + std::to_string(c.names.size()) + ","), std::string::npos) << r.out;
  EXPECT_EQ(listed_entries(r.out), as_json(c.names));
}

// A carriage return before a line feed ends the line on Windows, where no
// name holds one; elsewhere it is the name's own.
#ifdef _WIN32
const ListCase kCarriageReturns{
    "CarriageReturnsEndLines", "a.bmp\r\nb.bmp\r\n", false, false, {"a.bmp", "b.bmp"}};
#else
const ListCase kCarriageReturns{
    "CarriageReturnsKept", "a.bmp\r\nb.bmp\r\n", false, false, {"a.bmp\r", "b.bmp\r"}};
#endif

// Bytes holding a NUL are given with their length, as a string built from the bare literal would
// end at the first NUL. "a.bmp", NUL, "b.bmp", NUL is 5 + 1 + 5 + 1 = 12; the last case leaves out
// the closing NUL and counts 11. In the case of 16 bytes, the two NULs in a row enclose an empty
// name, which is dropped just as an empty line is.
INSTANTIATE_TEST_SUITE_P(
    FilesFrom, AListOfNames,
    ::testing::Values(
        ListCase{"OneALine", "a.bmp\nb.bmp\n", false, false, {"a.bmp", "b.bmp"}},
        ListCase{"TheLastLineWithoutItsEnd", "a.bmp\nb.bmp", false, false, {"a.bmp", "b.bmp"}},
        ListCase{"EmptyLinesLeftOut", "\na.bmp\n\n\nb.bmp\n\n", false, false, {"a.bmp", "b.bmp"}},
        ListCase{"BlanksKept", " a.bmp\nb.bmp \n\t\n", false, false, {" a.bmp", "b.bmp ", "\t"}},
        kCarriageReturns,
        ListCase{"NulSeparated", std::string("a.bmp\0b.bmp\0", 12), true, false, {"a.bmp", "b.bmp"}},
        ListCase{"NulSeparatedKeepsLineEnds",
                 std::string("a\nb.bmp\0\0c.bmp\r\n", 16),
                 true,
                 false,
                 {"a\nb.bmp", "c.bmp\r\n"}},
        ListCase{"FromStandardInput", "a.bmp\nb.bmp\n", false, true, {"a.bmp", "b.bmp"}},
        ListCase{"FromStandardInputNulSeparated",
                 std::string("a.bmp\0b.bmp", 11),
                 true,
                 true,
                 {"a.bmp", "b.bmp"}}),
    [](const auto& row) { return row.param.name; });

// FILEs, scans and lists go into the list in the order they are given.
TEST(FilesFrom, ListsGoInCommandLineOrder) {
  test::TempDir base;
  const std::string scanned = base.make_folder("scanned");
  test::write_file(base.file("scanned/s.bmp"), Bytes{'x'});
  test::write_file(base.file("one"), Bytes{'1', '.', 'b', 'm', 'p', '\n', '2', '.', 'b', 'm', 'p', '\n'});
  test::write_file(base.file("two"), Bytes{'3', '.', 'b', 'm', 'p'});
  // Both spellings of the option are used, `--files-from one` and `--files-from=two`, with a scan
  // between them and plain names at either end. A build that gathered each kind of source
  // separately would change the order.
  const Outcome r = batch(BatchRun{
      {"check", "--json", "a.bmp", "--files-from", "one", "--scan", "scanned", "--files-from=two", "b.bmp"},
      Output::File,
      base.str()});
  // Only the scanned file exists, and its single byte is no bitmap, so the run reports problems
  // while still listing the six entries.
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(listed_entries(r.out),
            as_json({"a.bmp", "1.bmp", "2.bmp", std::string("scanned") + kPathSeparator + "s.bmp", "3.bmp",
                     "b.bmp"}));
}

// More names than the system lets a command line hold.
TEST(FilesFrom, TakesListsBeyondTheArgumentLimit) {
  test::TempDir base;
  const std::string tile = base.file(test::tile_name(0, 0));
  test::write_file(tile, test::solid_tile(2, 2, 1, 2, 3));
  // The same tile under a long name: 4000 names of 580 bytes, 2.3 MB.
  std::string name = base.str();
  while (name.size() < 560) name += std::string(1, kPathSeparator) + ".";
  // Each "/." adds two characters without changing which file the path leads to, so every line
  // names the one tile written above. The line feed is part of `name`, which makes the list a
  // plain repetition.
  name += kPathSeparator + test::tile_name(0, 0) + "\n";
  std::string list;
  for (int i = 0; i < 4000; ++i) list += name;
  test::write_file(base.file("list"), Bytes(list.begin(), list.end()));
  // The names travel in the file alone; the command line itself stays three arguments long.
  const Outcome r = batch({"check", "--files-from", base.file("list")});
  EXPECT_EQ(r.code, 0) << r.err;
  // `rfind` with position 0 can match only at the very start, so this is a prefix test. The same
  // tile listed 4000 times counts as 4000 entries.
  EXPECT_EQ(r.out.rfind("Checked 4000 entries for quadrants 1, 2, 3 and 4.", 0), 0u) << r.out.substr(0, 200);
}

// A command line whose list gives nothing to work on, and the refusal without the program's
// prefix, which `usage_error` adds.
struct ListRefusal {
  std::string name;
  std::vector<std::string> args;
  std::string message;
};
void PrintTo(const ListRefusal& c, std::ostream* os) { *os << c.name; }

class AListThatCannotBeRead : public ::testing::TestWithParam<ListRefusal> {};

TEST_P(AListThatCannotBeRead, IsBadUsage) {
  test::TempDir base;
  base.make_folder("folder");
  base.make_folder("save");
  // Two line feeds make two empty lines, and those are left out: the file can be read but yields
  // no name.
  test::write_file(base.file("empty"), Bytes{'\n', '\n'});
  const Outcome r = batch(BatchRun{GetParam().args, Output::File, base.str()});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, test::usage_error(GetParam().message));
  // The save folder is made beforehand and empty, so anything found in it now was written by a run
  // that should have stopped at its arguments.
  EXPECT_TRUE(fs::is_empty(base.path() / "save"));
}

INSTANTIATE_TEST_SUITE_P(
    FilesFrom, AListThatCannotBeRead,
    ::testing::Values(ListRefusal{"Missing",
                                  {"sort", "--save", "save", "--files-from", "missing"},
                                  "--files-from 'missing': " + test::reason(test::Reason::MissingFile)},
                      ListRefusal{"AFolder",
                                  {"mosaic", "--save", "save", "--files-from", "folder"},
                                  "--files-from 'folder' is a folder"},
                      ListRefusal{"NoName",
                                  {"rename", "--save", "save", "--files-from", "empty"},
                                  "the list is empty: neither --scan nor --files-from gave an entry"}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace ti
