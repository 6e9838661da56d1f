// `traitement-images-batch check`: what it reports, in text and JSON, that
// it agrees with the jobs, and that it writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "cli/batch_runner.h"
#include "core/files/paths.h"
#include "core/version.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::batch;
using test::BatchRun;
using test::Bytes;
using test::Outcome;
using test::Output;
namespace fs = std::filesystem;

// Text as a program writes it to a file: the system's line endings.
std::string lines(const std::string& text) {
  // Expects bare '\n' in `text`, so it is applied once to text written in a test. What a run
  // printed has the system's endings already and is compared as it stands.
  std::string out;
  for (const char c : text) {
    if (c == '\n')
      out += test::kNewline;
    else
      out += c;
  }
  return out;
}

// Where two long texts part, with a little of each from there.
std::string where_they_differ(const std::string& a, const std::string& b) {
  // `i` ends at the first differing character, or at the end of the shorter text when one begins
  // with the other.
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // Up to 40 characters before the difference are kept as context: a difference at 100 shows both
  // texts from 60 to 179, one at 25 shows them from the start. `from` never passes `i`, which is
  // within both texts, so neither substr can throw.
  const std::size_t from = i < 40 ? 0 : i - 40;
  return "at " + std::to_string(i) + ":\n" + a.substr(from, 120) + "\n---\n" + b.substr(from, 120);
}

// Why the mixed list's two entries fail, as the command line says it.
const std::string kHelloCause =
    "name rule, step 4: 'hell', what is left of 'hello.bmp' to read in hexadecimal, holds 'h', which is no "
    "hexadecimal digit";

// A list with something of everything: a cell given twice, a truncated
// tile, a name that does not read, a small tile, an empty file, a tile above
// the grid, and a tile of a quadrant not ticked.
struct MixedList {
  // Owns the files the entries name: they exist only as long as the list does, so a test keeps the
  // list alive across its runs.
  test::TempDir base;
  std::vector<std::string> entries;
  // The order of the add calls fixes each entry's index, and the tests quote entries by it: 0 and
  // 1 share a cell, 2 and 3 fail, 4 and 5 have odd sizes, 6 is off the grid, 7 lies in quadrant 4.
  // A new entry belongs at the end, and the expected count of 8 changes with it.
  MixedList() {
    // Two folders, because the two tiles of one cell bear the same file name and could not lie
    // side by side.
    fs::create_directory(base.path() / "a");
    fs::create_directory(base.path() / "b");
    const auto add = [&](const std::string& name, const Bytes& bytes) {
      entries.push_back(base.file(name));
      test::write_file(entries.back(), bytes);
    };
    add("a/" + test::tile_name(0, 0), test::solid_tile(240, 240, 10, 20, 30));
    // Comes after its twin from "a", so this is the one the reports must mark as kept.
    add("b/" + test::tile_name(0, 0), test::solid_tile(240, 240, 30, 20, 10));
    add(test::tile_name(1, 0), test::truncated_tile());
    add("hello.bmp", test::solid_tile(2, 2, 1, 2, 3));
    add(test::tile_name(2, 0), test::solid_tile(100, 100, 1, 2, 3));
    // Zero bytes is not a failure: the entry is listed among the sizes as 0 x 0, yet its cell, X
    // 3, Z 0, stays missing.
    add(test::tile_name(3, 0), Bytes{});
    add(test::tile_name(0, 64), test::solid_tile(240, 240, 1, 2, 3));
    // It is 2 x 2, but the expected sizes do not list it: with quadrant 4 not ticked it counts
    // among the 8 entries and shows nowhere else.
    add(test::tile_name(40, 10), test::solid_tile(2, 2, 1, 2, 3));
  }
  // `head` is taken by value and extended, so the command and its options come first and the
  // entries follow in list order.
  std::vector<std::string> args(std::vector<std::string> head) const {
    head.insert(head.end(), entries.begin(), entries.end());
    return head;
  }
};

TEST(BatchCheck, ReportsCellsSizesAndFailuresAsText) {
  const MixedList list;
  const auto& e = list.entries;
  // Quadrants 1 and 3 are ticked, so the tile at Z 64 shows as outside the grid. The JSON test
  // ticks 3 alone and expects the same tile to be left out.
  const Outcome r = batch(list.args({"check", "--quadrants", "13"}));
  // The two entries that would fail a job make the code 1. They are part of the report here, so
  // standard error stays empty.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  // Quadrant 3 has 2 cells filled, X 0 and X 2 of row 0: the pair in X 0 counts once, and neither
  // the truncated tile at X 1 nor the empty file at X 3 fills its cell. That gives "Z 0: X 1,
  // 3-31", while the full rows 1 to 31, all missing the same columns, share one line.
  EXPECT_EQ(r.out,
            lines("Checked 8 entries for quadrants 1 and 3.\n"
                  "\n"
                  "Quadrant 1 (top left): 0 of 1024 cells filled\n"
                  "  missing cells:\n"
                  "    Z 32-63: X 0-31\n"
                  "\n"
                  "Quadrant 3 (bottom left): 2 of 1024 cells filled\n"
                  "  missing cells:\n"
                  "    Z 1-31: X 0-31\n"
                  "    Z 0: X 1, 3-31\n"
                  "  cells with two or more tiles (a mosaic keeps the last):\n"
                  "    X 0, Z 0:\n"
                  "      " +
                  e[0] +
                  "\n"
                  "      " +
                  e[1] +
                  " (kept)\n"
                  "\n"
                  "Tiles not 240 x 240 (clipped, or leaving white in their cell):\n"
                  "  " +
                  e[4] +
                  ": 100 x 100\n"
                  "  " +
                  e[5] +
                  ": 0 x 0, an empty file: it draws nothing\n"
                  "\n"
                  "Tiles outside the 64 x 64 grid (a mosaic leaves them out; sort and rename write them):\n"
                  "  " +
                  e[6] +
                  ": X 0, Z 64\n"
                  "\n"
                  "A job would fail on 2 entries (it stops at the first):\n"
                  "  " +
                  e[2] + ": Stream read error\n    " + test::kTruncatedTileCause + "\n  " + e[3] +
                  ": '$hell' is not a valid integer value\n    " + kHelloCause + "\n"));
}

// Escapes backslashes, which Windows paths hold, and double quotes. Nothing else is escaped, so
// the text given must hold no control characters.
std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

TEST(BatchCheck, ReportsTheSameAsOneJsonDocument) {
  const MixedList list;
  const auto& e = list.entries;
  const Outcome r = batch(list.args({"check", "--json", "--quadrants", "3"}));
  EXPECT_EQ(r.code, 1);
  // Leaves the object open: the caller adds either the closing brace or further members such as
  // the width or the message.
  const auto entry = [&](int i) {
    return "{\"index\": " + std::to_string(i) + ", \"entry\": " + json_text(e[static_cast<std::size_t>(i)]);
  };
  std::string missing;
  // The report lists missing cells from the top row down, X rising within a row. The condition
  // skips only X 0 and X 2 of row 0, the two filled cells, which leaves 1024 - 2 = 1022 lines.
  for (int Z = 31; Z >= 0; --Z)
    for (int X = 0; X < 32; ++X)
      if (Z != 0 || (X != 0 && X != 2))
        missing += (missing.empty() ? "" : ",\n") + std::string("        {\"x\": ") + std::to_string(X) +
                   ", \"z\": " + std::to_string(Z) + "}";
  // The whole document is spelled out, so member order, spacing and the empty "outside" list are
  // all held fixed, not just the values.
  const std::string expected =
      std::string("{\n") + "  \"version\": \"" + kVersion + "\",\n" +
      "  \"entries\": 8,\n"
      "  \"ticked\": [3],\n"
      "  \"ok\": false,\n"
      "  \"quadrants\": [\n"
      "    {\n"
      "      \"quadrant\": 3,\n"
      "      \"filled\": 2,\n"
      "      \"missing\": [\n" +
      missing +
      "\n      ],\n"
      "      \"duplicates\": [\n"
      "        {\"x\": 0, \"z\": 0, \"tiles\": [\n"
      "          " +
      entry(0) +
      "},\n"
      "          " +
      entry(1) +
      "}\n"
      "        ], \"kept\": " +
      entry(1) +
      "}}\n"
      "      ]\n"
      "    }\n"
      "  ],\n"
      "  \"sizes\": [\n"
      "    " +
      entry(4) +
      ", \"width\": 100, \"height\": 100},\n"
      "    " +
      entry(5) +
      ", \"width\": 0, \"height\": 0}\n"
      "  ],\n"
      "  \"outside\": [],\n"
      "  \"failures\": [\n"
      "    " +
      entry(2) + ", \"message\": \"Stream read error\", \"cause\": " + json_text(test::kTruncatedTileCause) +
      "},\n"
      "    " +
      entry(3) +
      ", \"message\": \"'$hell' is not a valid integer value\", "
      "\"cause\": " +
      json_text(kHelloCause) +
      "}\n"
      "  ]\n"
      "}\n";
  // Compared with == because the document runs to over a thousand lines: EXPECT_EQ would print
  // both in full, where this shows only the place they part.
  EXPECT_TRUE(r.out == lines(expected)) << where_they_differ(r.out, lines(expected));
}

// A picture with no width or no height loads and draws nothing: both reports
// give its size as it is.
TEST(BatchCheck, TextAndJsonGiveTheSameSizes) {
  test::TempDir tiles;
  std::vector<std::string> entries;
  // The number of entries so far serves as X, so the three pictures take cells X 0, 1 and 2 of row
  // 0, all in the ticked quadrant 3.
  for (const auto& [width, height] : {std::pair{0, 240}, std::pair{240, 0}, std::pair{0, 0}}) {
    test::BmpFile f;
    f.width = width;
    f.height = height;
    entries.push_back(tiles.file(test::tile_name(static_cast<std::int32_t>(entries.size()), 0)));
    test::write_file(entries.back(), f.bytes());
  }
  std::vector<std::string> args = {"check", "--quadrants", "3"};
  args.insert(args.end(), entries.begin(), entries.end());
  const Outcome text = batch(args);
  // A picture that draws nothing is still no failure, hence code 0.
  ASSERT_EQ(text.code, 0) << text.out;
  EXPECT_NE(
      text.out.find(lines("Tiles not 240 x 240 (clipped, or leaving white in their cell):\n  " + entries[0] +
                          ": 0 x 240: it draws nothing\n  " + entries[1] + ": 240 x 0: it draws nothing\n  " +
                          entries[2] + ": 0 x 0: it draws nothing\n")),
      std::string::npos)
      << text.out;
  args.push_back("--json");
  const Outcome json = batch(args);
  // The closing brace is part of the text sought, so a height that merely begins with the same
  // digits does not match.
  EXPECT_NE(json.out.find("\"width\": 0, \"height\": 240}"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"width\": 240, \"height\": 0}"), std::string::npos) << json.out;
}

TEST(BatchCheck, WritesNothing) {
  const MixedList list;
  test::TempDir here;
  // Taken once the list's own files are written, so any later difference comes from the runs.
  const auto before = test::snapshot(list.base.path());
  for (const std::string format : {"--map", "--json"}) {
    const Outcome r =
        batch(BatchRun{list.args({"check", format, "--scan", list.base.str()}), Output::File, here.str()});
    // The code and the non-empty output show that the check really ran: a run that gave up early
    // would also write nothing and pass the comparisons below.
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(r.out.empty());
  }
  EXPECT_EQ(test::snapshot(list.base.path()), before);
  EXPECT_TRUE(fs::is_empty(here.path()));
}

TEST(BatchCheck, AGoodListExitsZeroAndQuietPrintsNothing) {
  test::TempDir tiles;
  std::vector<std::string> args = {"check", "--quadrants", "4"};
  // Fills row 0 of quadrant 4, X 32 to 63. The other 992 cells stay missing, which the report
  // tells but which does not change the exit code.
  for (int X = 32; X < 64; ++X) {
    args.push_back(tiles.file(test::tile_name(X, 0)));
    test::write_file(args.back(), test::solid_tile(240, 240, 1, 2, 3));
  }
  const Outcome r = batch(args);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, lines("Checked 32 entries for quadrant 4.\n"
                         "\n"
                         "Quadrant 4 (bottom right): 32 of 1024 cells filled\n"
                         "  missing cells:\n"
                         "    Z 1-31: X 32-63\n"
                         "\n"
                         "No entry would make a job fail.\n"));
  // `args` keeps growing: the quiet run has the same 32 tiles, and the last run is quiet too and
  // adds the broken tile.
  args.push_back("-q");
  const Outcome quiet = batch(args);
  EXPECT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.out, "");
  // A broken tile in a quadrant not ticked fails a job all the same.
  args.push_back(tiles.file(test::tile_name(0, 40)));
  test::write_file(args.back(), test::truncated_tile());
  EXPECT_EQ(batch(args).code, 1);
}

// Quiet, check prints no report, but every entry a job would fail on, as
// a job prints its failure; on standard error, whatever the report's form.
TEST(BatchCheck, QuietStillPrintsTheFailingEntries) {
  const MixedList list;
  const auto& e = list.entries;
  for (const std::string format : {"--map", "--json"}) {
    const Outcome r = batch(list.args({"check", "-q", format}));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    // Both forms must give the same text: for each failing entry, in list order, a line with the
    // entry and its message, then one with the program's name and the cause.
    EXPECT_EQ(r.err,
              lines(e[2] + ": Stream read error\ntraitement-images-batch: " + test::kTruncatedTileCause +
                    "\n" + e[3] + ": '$hell' is not a valid integer value\ntraitement-images-batch: " +
                    kHelloCause + "\n"));
  }
}

TEST(BatchCheck, DrawsAMapOfEachQuadrant) {
  test::TempDir tiles;
  // The first tile is the top left corner of the quadrant and the other two share the bottom right
  // one: the letter 'u' gives another file name for the same cell, which the map shows as '+'.
  const std::vector<std::string> entries = {tiles.file(test::tile_name(32, 31)),
                                            tiles.file(test::tile_name(63, 0)),
                                            tiles.file(test::tile_name(63, 0, 'u'))};
  for (const auto& e : entries) test::write_file(e, test::solid_tile(240, 240, 1, 2, 3));
  std::vector<std::string> args = {"check", "--map", "--quadrants=4"};
  args.insert(args.end(), entries.begin(), entries.end());
  const Outcome r = batch(args);
  EXPECT_EQ(r.code, 0);
  std::string map = "  map, Z 31 at the top, X 32 at the left (# a tile, + two or more, . none):\n";
  map += "    #" + std::string(31, '.') + "\n";
  // 30 rows without a tile, which with the first and the last make the 32 of a quadrant.
  for (int row = 1; row < 31; ++row) map += "    " + std::string(32, '.') + "\n";
  map += "    " + std::string(31, '.') + "+\n";
  EXPECT_NE(r.out.find(lines(map)), std::string::npos) << r.out;
}

// `name` becomes the end of the test's name, so it must be unique and made of letters and digits.
// `make` puts what the case needs into `tiles`, if anything, and returns the path to list.
struct BrokenEntry {
  std::string name;
  std::function<std::string(const test::TempDir& tiles)> make;  // returns the entry
};
// GoogleTest finds this through the type's namespace and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const BrokenEntry& c, std::ostream* os) { *os << c.name; }

class CheckAgreesWithTheJobs : public ::testing::TestWithParam<BrokenEntry> {};

// Whatever stops a job, check reports with the job's own line. The list is
// given in a file, which may name a folder (as a scan may find one).
TEST_P(CheckAgreesWithTheJobs, OnTheMessage) {
  // The list file and the job's output each have their own folder, so neither lands among the
  // tiles.
  test::TempDir tiles, save, lists;
  const std::string good = tiles.file(test::tile_name(5, 5));
  test::write_file(good, test::solid_tile(2, 2, 1, 2, 3));
  const std::string bad = GetParam().make(tiles);
  // The bad entry stands between two good ones: the job gets past the first and stops at the
  // second, while check goes on to the end and must still count just 1 failure.
  const std::string names = good + "\n" + bad + "\n" + good + "\n";
  const std::string list = lists.file("list");
  test::write_file(list, Bytes(names.begin(), names.end()));
  const Outcome job = batch({"rename", "--save", save.str(), "--files-from", list});
  ASSERT_EQ(job.code, 1);
  const Outcome check = batch({"check", "--files-from", list});
  EXPECT_EQ(check.code, 1);
  // The job's line, and the cause it prints after it, indented in the report.
  const std::string program = lines("\ntraitement-images-batch: ");
  std::string report = job.err;
  // "entry: message", newline, "traitement-images-batch: cause" becomes "entry: message", newline,
  // four spaces and the cause. A failure printed without a cause is left as it is.
  if (const std::size_t cause = report.find(program); cause != std::string::npos)
    report.replace(cause, program.size(), lines("\n    "));
  // Only the heading goes through lines(): `report` comes from the job's output, whose line
  // endings are the system's already.
  const std::string tail = lines("A job would fail on 1 entry (it stops at the first):\n  ") + report;
  // Stops the test when the output is too short: the subtraction below is unsigned and would wrap
  // round, and substr would then throw.
  ASSERT_GE(check.out.size(), tail.size());
  EXPECT_EQ(check.out.substr(check.out.size() - tail.size()), tail);
}

INSTANTIATE_TEST_SUITE_P(
    BatchCheck, CheckAgreesWithTheJobs,
    ::testing::Values(
        BrokenEntry{"Truncated",
                    [](const test::TempDir& tiles) {
                      test::write_file(tiles.file("3B9ACA00t.bmp"), test::truncated_tile());
                      return tiles.file("3B9ACA00t.bmp");
                    }},
        BrokenEntry{"UnreadableName",
                    [](const test::TempDir& tiles) {
                      // The picture itself is good here, as in the next case, so only the name can
                      // make the entry fail.
                      test::write_file(tiles.file("$hell.bmp"), test::solid_tile(2, 2, 1, 2, 3));
                      return tiles.file("$hell.bmp");
                    }},
        BrokenEntry{"TooShortAName",
                    [](const test::TempDir& tiles) {
                      test::write_file(tiles.file("F423Ft.bmp"), test::solid_tile(2, 2, 1, 2, 3));
                      return tiles.file("F423Ft.bmp");
                    }},
        BrokenEntry{"Missing", [](const test::TempDir& tiles) { return tiles.file(test::tile_name(6, 6)); }},
        BrokenEntry{"AFolder",
                    [](const test::TempDir& tiles) {
                      // The folder bears a tile's name, so the name reads well and the failure
                      // comes from opening it.
                      fs::create_directory(fs_path(tiles.file(test::tile_name(7, 7))));
                      return tiles.file(test::tile_name(7, 7));
                    }},
        BrokenEntry{"NotABitmap",
                    [](const test::TempDir& tiles) {
                      // The name is good and the file is not empty, since an empty one would count
                      // as a tile that draws nothing and not as a failure.
                      test::write_file(tiles.file(test::tile_name(8, 8)), Bytes(64, 'x'));
                      return tiles.file(test::tile_name(8, 8));
                    }},
        BrokenEntry{"TwoPlanes",
                    [](const test::TempDir& tiles) {
                      test::BmpFile f;
                      f.width = 2;
                      f.height = 2;
                      f.planes = 2;
                      f.pixels = Bytes(16, 0);
                      test::write_file(tiles.file(test::tile_name(9, 9)), f.bytes());
                      return tiles.file(test::tile_name(9, 9));
                    }}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace ti
