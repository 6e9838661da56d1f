// traitement-images-batch mosaic --overview: the picture beside the same
// images, and what it may not replace.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/batch_runner.h"
#include "core/jobs/overview.h"
#include "reference/bitmap.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::batch;
using test::BatchRun;
using test::Outcome;
using test::Output;
namespace fs = std::filesystem;

// The separator as a string, so that `"in" + kSep` joins text; a literal plus a single character
// would move a pointer instead.
const std::string kSep(1, kPathSeparator);

// Runs the same mosaic twice, without and then with the overview, and compares the two images byte
// for byte. The picture is then loaded and probed at single points.
TEST(BatchCommand, MosaicWritesTheOverviewBesideTheSameImages) {
  test::TempDir tiles, plain, with_overview;
  const std::string tile = tiles.file(test::tile_name(0, 31));  // quadrant 3, top-left cell
  test::write_file(tile, test::solid_tile(240, 240, 0, 255, 0));
  const Outcome without = batch({"mosaic", "--save", plain.str(), "--quadrants", "3", tile});
  ASSERT_EQ(without.code, 0) << without.err;
  const std::string picture = with_overview.file("overview.bmp");
  const Outcome r =
      batch({"mosaic", "--save", with_overview.str(), "--quadrants", "3", "--overview", picture, tile});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, test::written_text("Traitement Terminé") + test::kNewline);
  EXPECT_EQ(test::read_file(with_overview.file("image3.bmp")), test::read_file(plain.file("image3.bmp")));

  Bitmap b;
  load_bitmap(picture, b);
  // Fatal on purpose: the row arithmetic and the pixel reads below rely on this size.
  ASSERT_EQ(b.width(), 962);
  // Takes `y` from the top, while the bitmap counts rows from the bottom: y 0 is row 961, and y
  // 488 is row 473. A pixel is three bytes in the order blue, green, red, put together here as
  // 0xRRGGBB.
  const auto rgb = [&](int x, int y) {
    const std::uint8_t* p = b.row_from_bottom(961 - y) + x * 3;
    return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
  };
  // The three points lie inside the tile, in the same quadrant beyond the tile where nothing is
  // listed, and in a quadrant that `--quadrants 3` leaves out.
  EXPECT_EQ(rgb(7, 481 + 7), 0x00FF00u);
  EXPECT_EQ(rgb(15, 481), Overview::kCheckerLight);
  EXPECT_EQ(rgb(7, 7), Overview::kNotTicked);

  // A run that fails writes no overview.
  test::TempDir failed;
  const std::string none = failed.file("overview.bmp");
  // The first tile is good and the second does not exist, so the run has something to draw and
  // still has to leave no picture behind.
  EXPECT_EQ(
      batch({"mosaic", "--save", failed.str(), "--overview", none, tile, tiles.file("nothing.bmp")}).code, 1);
  EXPECT_FALSE(fs::exists(fs_path(none)));
}

// Two tiles of quadrant 3 in `in`, a save folder `out`, and whatever a case
// adds: links, an earlier image.
struct OverviewScene {
  // The order of these members matters: they are initialised from top to bottom, and the paths are
  // built from `base` and `name`, which must exist by then.
  test::TempDir base;
  std::string in = base.make_folder("in");
  std::string out = base.make_folder("out");
  std::string name = test::tile_name(0, 0);
  std::string tile = base.file("in/" + name);
  std::string other = base.file("in/" + test::tile_name(1, 0));

  OverviewScene() {
    test::write_file(tile, test::solid_tile(2, 2, 1, 2, 3));
    test::write_file(other, test::solid_tile(2, 2, 4, 5, 6));
  }
};

// A way of naming an overview that is the same file as an entry or an image of the run. The paths
// depend on a temporary folder, so a case is a function run inside the test and not a row of
// finished strings.
struct ReplacingCase {
  std::string name;
  // Makes what the case needs; gives the --overview value, the list, and
  // what the refusal names after the overview.
  std::function<void(OverviewScene&, std::string& overview, std::vector<std::string>& list,
                     std::string& named)>
      make;
};
void PrintTo(const ReplacingCase& c, std::ostream* os) { *os << c.name; }

class AnOverviewThatWouldReplace : public ::testing::TestWithParam<ReplacingCase> {};

// However the path is spelled, one line names both, and nothing is written.
TEST_P(AnOverviewThatWouldReplace, IsRefusedBeforeAnythingIsWritten) {
  OverviewScene scene;
  std::string overview, named;
  std::vector<std::string> list = {scene.tile, scene.other};
  // `list` comes in holding both tiles; a case may add to it or replace it, so the arguments are
  // put together only afterwards.
  GetParam().make(scene, overview, list, named);
  // Taken after `make`, so that the links and earlier images a case creates belong to the state
  // that must stay unchanged.
  const auto before = test::snapshot(scene.base.path());
  std::vector<std::string> args = {"mosaic", "--save", scene.out, "--quadrants", "3", "--overview", overview};
  args.insert(args.end(), list.begin(), list.end());
  const Outcome r = batch(BatchRun{args, Output::File, scene.base.str()});
  EXPECT_EQ(r.code, 2);
  // The overview is quoted just as it was typed, and the other name as it was listed or as the run
  // would write it. The two often differ in spelling although they mean one file.
  EXPECT_EQ(r.err, test::usage_error("--overview '" + overview + "' would replace " + named));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(test::snapshot(scene.base.path()), before);
}

// The two endings a refusal can have: the overview is an entry the run reads, or an image it is
// about to write.
std::string listed(const std::string& entry) { return "the listed entry '" + entry + "'"; }
std::string written(const std::string& image) { return "'" + image + "', which the run writes"; }

std::vector<ReplacingCase> replacing_cases() {
  using S = OverviewScene;
  using L = std::vector<std::string>;
  std::vector<ReplacingCase> cases = {
      {"TheEntryItself",
       [](S& s, std::string& o, L&, std::string& n) {
         o = s.tile;
         n = listed(s.tile);
       }},
      {"ThroughADot",
       [](S& s, std::string& o, L&, std::string& n) {
         o = s.in + kSep + "." + kSep + s.name;
         n = listed(s.tile);
       }},
      {"ThroughTwoDots",
       [](S& s, std::string& o, L&, std::string& n) {
         // Gives in/../in/NAME, which leaves the folder and comes back to the same tile.
         o = s.in + kSep + ".." + kSep + "in" + kSep + s.name;
         n = listed(s.tile);
       }},
      {"ARelativePath",
       [](S& s, std::string& o, L&, std::string& n) {
         o = "in" + kSep + s.name;  // from the base, the program's working folder
         n = listed(s.tile);
       }},
      {"AHardLink",
       [](S& s, std::string& o, L&, std::string& n) {
         // Both names are equally real and neither path leads to the other, so comparing
         // cleaned-up paths cannot find this; the files themselves have to be compared.
         o = s.base.file("hard.bmp");
         fs::create_hard_link(fs_path(s.tile), fs_path(o));
         n = listed(s.tile);
       }},
      {"AMissingEntrySpelledAnotherWay",
       [](S& s, std::string& o, L& list, std::string& n) {
         // No file exists to compare here, so the two spellings must be matched as paths:
         // out/../in/missing.bmp comes down to in/missing.bmp. The refusal also has to come before
         // the missing entry is reported, as the expected code is 2 and not 1.
         list.push_back(s.base.file("in/missing.bmp"));
         o = s.base.file("out/../in/missing.bmp");
         n = listed(list.back());
       }},
      {"AnImageOfTheRun",
       [](S& s, std::string& o, L&, std::string& n) {
         // An image left by an earlier run already lies there; its bytes must outlast the refusal.
         o = s.base.file("out/image3.bmp");
         test::write_file(o, test::Bytes{'o', 'l', 'd'});
         n = written(s.out + kSep + "image3.bmp");
       }},
      {"AnImageNotYetWritten",
       [](S& s, std::string& o, L&, std::string& n) {
         // Nothing is on disk under this name yet, so the match rests on the names the run is
         // going to write.
         o = s.out + kSep + "." + kSep + "image3.bmp";
         n = written(s.out + kSep + "image3.bmp");
       }},
  };
#ifdef _WIN32
  cases.push_back({"InOtherLetterCase", [](S& s, std::string& o, L&, std::string& n) {
                     o = s.tile;
                     // Starts at the file name, which ends the path, and raises only a to z; the
                     // folders keep their case.
                     for (std::size_t i = o.size() - s.name.size(); i < o.size(); ++i)
                       if (o[i] >= 'a' && o[i] <= 'z') o[i] = static_cast<char>(o[i] - 'a' + 'A');
                     n = listed(s.tile);
                   }});
  // The refusal still names the entry with its own backslashes, while the overview keeps the
  // slashes it was given.
  cases.push_back({"WithForwardSlashes", [](S& s, std::string& o, L&, std::string& n) {
                     o = s.tile;
                     for (char& c : o)
                       if (c == '\\') c = '/';
                     n = listed(s.tile);
                   }});
  cases.push_back({"AnImageNotYetWrittenInOtherLetterCase", [](S& s, std::string& o, L&, std::string& n) {
                     o = s.out + "\\IMAGE3.BMP";
                     n = written(s.out + "\\image3.bmp");
                   }});
#else
  cases.push_back({"ALinkToIt", [](S& s, std::string& o, L&, std::string& n) {
                     o = s.base.file("link.bmp");
                     fs::create_symlink(fs_path(s.tile), fs_path(o));
                     n = listed(s.tile);
                   }});
  // Here the tile's own name is no link; a folder above it is. Looking only at the last part of
  // the path would miss it.
  cases.push_back({"ThroughALinkedFolder", [](S& s, std::string& o, L&, std::string& n) {
                     fs::create_directory_symlink(fs_path(s.in), s.base.path() / "linked");
                     o = s.base.file("linked/" + s.name);
                     n = listed(s.tile);
                   }});
  // The reverse of the case before: the entry goes through the link and the overview is the plain
  // path. The list is replaced, so the entry named in the refusal is the one spelled through the
  // link.
  cases.push_back({"AnEntryListedThroughALink", [](S& s, std::string& o, L& list, std::string& n) {
                     fs::create_directory_symlink(fs_path(s.in), s.base.path() / "linked");
                     list = {s.base.file("linked/" + s.name)};
                     o = s.tile;
                     n = listed(list.front());
                   }});
  // The image does not exist yet, so only its folder can be followed through the link before the
  // names are compared.
  cases.push_back({"AnImageThroughALinkedSaveFolder", [](S& s, std::string& o, L&, std::string& n) {
                     fs::create_directory_symlink(fs_path(s.out), s.base.path() / "linked");
                     o = s.base.file("linked/image3.bmp");
                     n = written(s.out + kSep + "image3.bmp");
                   }});
#endif
  return cases;
}

// The cases are built before any test runs, when no scene exists; their functions are called
// later, each with a fresh one.
INSTANTIATE_TEST_SUITE_P(BatchCommand, AnOverviewThatWouldReplace, ::testing::ValuesIn(replacing_cases()),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace ti
