// check's report made in-process from a result built by hand: the text and
// the JSON document say the same, and JSON strings hold any path.
#include "tools/check_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/version.h"

namespace cli {
namespace {

// A result as check_list would give it: entry i at (X, Z) with its size,
// or failed with its message.
struct Entry {
  std::string path;
  // The default size is the one the report doesn't list under "Tiles not 240 x 240", so an entry
  // gives a size only when the test is about sizes.
  std::int32_t X = 0, Z = 0, width = 240, height = 240;
  // Not empty means the entry failed; result_of then leaves position, size and empty_file at
  // CheckedEntry's defaults.
  std::string failure = {};
  bool empty_file = false;
};

// Fills `entries` and `checked` in step, so an index means the same entry in both and in `cells`.
// X must be 0 to 63 and Z not negative: only Z's upper bound is tested before a cell is indexed.
ti::CheckResult result_of(const std::vector<Entry>& entries, std::initializer_list<int> ticked) {
  ti::CheckResult r;
  // Indexed by the quadrant's own number, so {2, 4} sets ticked[2] and ticked[4].
  for (const int q : ticked) r.ticked[static_cast<std::size_t>(q)] = true;
  for (const Entry& e : entries) {
    r.entries.push_back(e.path);
    ti::CheckedEntry c;
    c.failed = !e.failure.empty();
    c.failure = c.printable_failure = e.failure;
    if (!c.failed) {
      c.X = e.X;
      c.Z = e.Z;
      // The grid is split at 32 both ways, with Z growing upwards: (40, 3) is in quadrant 4, (40,
      // 70) in quadrant 2 although it is above the grid.
      c.quadrant = e.X < 32 ? (e.Z >= 32 ? 1 : 3) : (e.Z >= 32 ? 2 : 4);
      c.width = e.width;
      c.height = e.height;
      c.empty_file = e.empty_file;
    }
    // Taken before the push, so it is the position this entry is about to have.
    const int index = static_cast<int>(r.checked.size());
    r.checked.push_back(c);
    // A cell collects indexes in list order, which makes its last one the tile a mosaic keeps.
    // (40, 3) goes to cell 3 * 64 + 40 = 232; a tile at Z 70 goes to none, so it never counts as
    // filling its quadrant.
    if (!c.failed && !c.draws_nothing() && c.Z < 64)
      r.cells[static_cast<std::size_t>(c.Z * 64 + c.X)].push_back(index);
  }
  return r;
}

// Every cell of quadrant 4 but (63, 0) filled.
std::vector<Entry> nearly_full_quadrant_4() {
  std::vector<Entry> entries;
  // Row by row from Z 0, and the tests count on it: row 0 has 31 entries and rows 1 and 2 have 32
  // each, so t40_3 has index 31 + 32 + 32 + 8 = 103.
  for (std::int32_t Z = 0; Z < 32; ++Z)
    for (std::int32_t X = 32; X < 64; ++X)
      if (X != 63 || Z != 0) entries.push_back({"t" + std::to_string(X) + "_" + std::to_string(Z), X, Z});
  return entries;
}

// The 1023 tiles and four more make 1027 entries. "small" and "again" share cells already filled,
// so quadrant 4 stays at 1023; "above" fills no cell, so quadrant 2 stays at 0 and its missing
// cells shrink to one range.
TEST(CheckReport, TextNamesTheMissingCellsTheSizesTheOutsideAndTheFailures) {
  std::vector<Entry> entries = nearly_full_quadrant_4();
  entries.push_back({"small", 40, 3, 100, 120});
  entries.push_back({"above", 40, 70});
  entries.push_back({"broken", 0, 0, 0, 0, "Stream read error"});
  entries.push_back({"again", 33, 1});
  // Above the grid: quadrant 2, as its X gives.
  const std::string text = check_text(result_of(entries, {2, 4}), false);
  EXPECT_EQ(text,
            "Checked 1027 entries for quadrants 2 and 4.\n"
            "\n"
            "Quadrant 2 (top right): 0 of 1024 cells filled\n"
            "  missing cells:\n"
            "    Z 32-63: X 32-63\n"
            "\n"
            "Quadrant 4 (bottom right): 1023 of 1024 cells filled\n"
            "  missing cells:\n"
            "    Z 0: X 63\n"
            "  cells with two or more tiles (a mosaic keeps the last):\n"
            "    X 40, Z 3:\n"
            "      t40_3\n"
            "      small (kept)\n"
            "    X 33, Z 1:\n"
            "      t33_1\n"
            "      again (kept)\n"
            "\n"
            "Tiles not 240 x 240 (clipped, or leaving white in their cell):\n"
            "  small: 100 x 120\n"
            "\n"
            "Tiles outside the 64 x 64 grid (a mosaic leaves them out; sort and rename write them):\n"
            "  above: X 40, Z 70\n"
            "\n"
            "A job would fail on 1 entry (it stops at the first):\n"
            "  broken: Stream read error\n");
}

// The text gives each size as the JSON document does, and says which draw nothing.
TEST(CheckReport, SizesAsTheyAre) {
  // "none" and "empty" have the same size and differ only in the empty_file flag, which the text
  // must show.
  const ti::CheckResult r = result_of({{"narrow", 1, 1, 0, 240},
                                       {"flat", 2, 1, 240, 0},
                                       {"none", 3, 1, 0, 0},
                                       {"empty", 4, 1, 0, 0, {}, true},
                                       {"wide", 5, 1, 300, 240}},
                                      {3});
  const std::string text = check_text(r, false);
  // Searched for as one block, so the order of the lines counts and nothing may come between them.
  EXPECT_NE(text.find("Tiles not 240 x 240 (clipped, or leaving white in their cell):\n"
                      "  narrow: 0 x 240: it draws nothing\n"
                      "  flat: 240 x 0: it draws nothing\n"
                      "  none: 0 x 0: it draws nothing\n"
                      "  empty: 0 x 0, an empty file: it draws nothing\n"
                      "  wide: 300 x 240\n"),
            std::string::npos)
      << text;
  const std::string json = check_json(r);
  // The closing brace in each piece makes sure that nothing follows the height: the JSON entry has
  // no word on empty files.
  for (const char* size : {"\"entry\": \"narrow\", \"width\": 0, \"height\": 240}",
                           "\"entry\": \"flat\", \"width\": 240, \"height\": 0}",
                           "\"entry\": \"empty\", \"width\": 0, \"height\": 0}",
                           "\"entry\": \"wide\", \"width\": 300, \"height\": 240}"})
    EXPECT_NE(json.find(size), std::string::npos) << size << "\n" << json;
}

TEST(CheckReport, TextWithNothingToSay) {
  EXPECT_EQ(check_text(result_of({}, {}), false),
            "Checked 0 entries for no quadrant.\n\nNo entry would make a job fail.\n");
}

TEST(CheckReport, JsonSaysWhatTheTextSays) {
  std::vector<Entry> entries = nearly_full_quadrant_4();
  entries.push_back({"small", 40, 3, 100, 120});
  entries.push_back({"broken", 0, 0, 0, 0, "'$x' is not a valid integer value"});
  const std::string json = check_json(result_of(entries, {4}));
  // rfind from position 0 matches only at the start, so this pins the document's first lines.
  EXPECT_EQ(json.rfind(std::string("{\n  \"version\": \"") + ti::kVersion + "\",\n  \"entries\": 1025,\n" +
                           "  \"ticked\": [4],\n  \"ok\": false,\n",
                       0),
            0u)
      << json;
  // Each piece is looked for on its own, so their order isn't tested. "small" has index 1023,
  // right after the 1023 tiles, and "broken" 1024.
  for (const char* part :
       {"\"filled\": 1023,", "\"missing\": [\n        {\"x\": 63, \"z\": 0}\n      ],",
        "{\"x\": 40, \"z\": 3, \"tiles\": [\n          {\"index\": 103, \"entry\": \"t40_3\"},\n          "
        "{\"index\": 1023, \"entry\": \"small\"}\n        ], \"kept\": {\"index\": 1023, \"entry\": "
        "\"small\"}}",
        "\"sizes\": [\n    {\"index\": 1023, \"entry\": \"small\", \"width\": 100, \"height\": 120}\n  ],",
        "\"outside\": [],",
        "\"failures\": [\n    {\"index\": 1024, \"entry\": \"broken\", \"message\": \"'$x' is not a valid "
        "integer value\", \"cause\": \"\"}\n  ]\n}\n"})
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
}

struct JsonStringCase {
  std::string name;
  std::string text;
  std::string json;
};
// Makes GoogleTest show a case by its name; it must stay in the struct's namespace to be found.
void PrintTo(const JsonStringCase& c, std::ostream* os) { *os << c.name; }

class JsonStrings : public ::testing::TestWithParam<JsonStringCase> {};

TEST_P(JsonStrings, HoldAnyPath) { EXPECT_EQ(json_string(GetParam().text), GetParam().json); }

INSTANTIATE_TEST_SUITE_P(
    CheckReport, JsonStrings,
    ::testing::Values(JsonStringCase{"Plain", "tiles/a.bmp", "\"tiles/a.bmp\""},
                      JsonStringCase{"QuoteAndBackslash", "C:\\t\\\"x\".bmp", "\"C:\\\\t\\\\\\\"x\\\".bmp\""},
                      JsonStringCase{"Controls", "a\tb\nc\rd\x01", "\"a\\tb\\nc\\rd\\u0001\""},
                      JsonStringCase{"Utf8", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x97\xBA",
                                     "\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x97\xBA\""},
                      JsonStringCase{"StrayByte", "a\xFFz", "\"a\\udcffz\""},
                      JsonStringCase{"Overlong", "\xC0\xAF", "\"\\udcc0\\udcaf\""},
                      JsonStringCase{"Surrogate", "\xED\xA0\x80", "\"\\udced\\udca0\\udc80\""},
                      JsonStringCase{"CutShort", "x\xE2\x82", "\"x\\udce2\\udc82\""},
                      JsonStringCase{"Latin1", "\xE9t\xE9", "\"\\udce9t\\udce9\""}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace cli
