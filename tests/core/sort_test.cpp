/*
 * Runs run_sort on small tile files in temporary folders and checks what it leaves behind: the
 * calls made on the recording view, the names in the save folder and the bytes or pixels of the
 * written files. A test adds tiles to the request, ticks quadrants and then runs, either directly
 * or through a helper that turns a thrown Error into its text. The request and the view last for
 * the whole test, so a test that runs twice has to reset what it does not want carried over. The
 * expected texts are compared exactly, so wording and order of the view's calls are part of what
 * is tested.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>

#include "core/jobs/mosaic.h"
#include "core/jobs/sort.h"
#include "core/messages.h"
#include "reference/bitmap.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::BmpFile;
using test::Bytes;
using Calls = std::vector<std::string>;
namespace fs = std::filesystem;

const std::string kExample = "12A18C215t.bmp";  // X 37, Z 45: quadrant 2

// Tiles and results live in two separate folders, so a listing of the save folder shows just what
// the run made there, unless a test put files in it first.
class Sort : public ::testing::Test {
 protected:
  void SetUp() override { request.save_folder = save.str(); }

  // Writes the file first and then appends its path, so the order of the calls is the order of the
  // run's entries. A name with a folder in it, such as "a/...", needs that folder to be made
  // beforehand.
  std::string add_tile(const std::string& name, const Bytes& bytes) {
    const std::string path = tiles.file(name);
    test::write_file(path, bytes);
    request.entries.push_back(path);
    return path;
  }
  // The text of the Error that ends the run. A run that succeeds gives "(no error)", which matches
  // no expected message, so an unexpected success fails the comparison. The view's calls up to the
  // failure stay in `window` for the test to check.
  std::string run_failing(TargetName naming = TargetName::Bare) {
    try {
      run_sort({request, naming}, window);
    } catch (const Error& e) {
      return e.what();
    }
    return "(no error)";
  }
  std::string saved(const std::string& relative) const { return save.file(relative); }
  // Names only, relative to the save folder, with a slash after folders. Tests compare the whole
  // list, so an extra file or a different order fails them too.
  std::vector<std::string> tree() const {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : test::snapshot(save.path())) names.push_back(name);
    return names;
  }

  test::TempDir tiles, save;
  JobRequest request;
  test::RecordingView window;
};

// The tile at 3, 3 belongs to quadrant 3, which is not ticked: it still counts as a step but is
// not written. Hence three steps and only two files.
TEST_F(Sort, ANormalRunStepsOnceAnEntryAndEndsWithTheMessage) {
  add_tile(kExample, test::solid_tile(3, 3, 1, 2, 3));
  add_tile(test::tile_name(3, 3), test::solid_tile(3, 3, 1, 2, 3));
  add_tile(test::tile_name(50, 50), test::solid_tile(3, 3, 1, 2, 3));
  test::tick(request, {2});
  run_sort({request, TargetName::Bare}, window);
  EXPECT_EQ(window.calls, (Calls{"status Avancement", "max 3", "step", "step", "step",
                                 "message Traitement Terminé", "max 0"}));
  EXPECT_EQ(tree(),
            (std::vector<std::string>{"image2/", "image2/" + kExample, "image2/" + test::tile_name(50, 50)}));
}

// Folders follow from the ticks and not from the tiles: with no entry at all, image1 and image3
// appear and the unticked image2 does not.
TEST_F(Sort, AnEmptyListStillMakesTheTickedFolders) {
  test::tick(request, {1, 3});
  run_sort({request, TargetName::WithPosition}, window);
  EXPECT_EQ(window.calls, (Calls{"status Avancement", "max 0", "message Traitement Terminé", "max 0"}));
  EXPECT_EQ(tree(), (std::vector<std::string>{"image1/", "image3/"}));
}

TEST_F(Sort, WithNoQuadrantTickedEveryEntryIsReadAndNothingMade) {
  add_tile(kExample, test::solid_tile(3, 3, 1, 2, 3));
  run_sort({request, TargetName::Bare}, window);
  EXPECT_EQ(window.calls,
            (Calls{"status Avancement", "max 1", "step", "message Traitement Terminé", "max 0"}));
  EXPECT_TRUE(tree().empty());
  // The second run uses the same request, so the good tile is still entry 0 and the maximum is 2.
  // The two-byte file then fails as entry 1 although no quadrant would receive it, which shows
  // that its content is read; the single step belongs to entry 0.
  window.calls.clear();
  add_tile(test::tile_name(1, 1), Bytes{'B', 'M'});
  EXPECT_EQ(run_failing(), "Stream read error");
  EXPECT_EQ(window.calls, (Calls{"status Avancement", "max 2", "step"}));
}

// Entry 2 has a name without a position, so the run ends there: two steps for the two tiles before
// it, no final message and no closing "max 0", which leaves the bar's maximum at 4. The valid tile
// after it, which would go to image3, is not written.
TEST_F(Sort, AFailureAtAnEntryKeepsWhatWasWrittenBeforeIt) {
  test::tick(request, {2, 3});
  add_tile(kExample, test::solid_tile(3, 3, 1, 2, 3));
  add_tile(test::tile_name(3, 3), test::solid_tile(3, 3, 1, 2, 3));
  add_tile("x.bmp", test::solid_tile(3, 3, 1, 2, 3));
  add_tile(test::tile_name(4, 4), test::solid_tile(3, 3, 1, 2, 3));
  const auto before = test::snapshot(tiles.path());
  EXPECT_EQ(run_failing(TargetName::WithPosition), "'$' is not a valid integer value");
  EXPECT_EQ(window.calls, (Calls{"status Avancement", "max 4", "step", "step"}));
  EXPECT_EQ(window.bar.maximum(), 4);
  EXPECT_EQ(tree(), (std::vector<std::string>{"image2/", "image2/37_45_" + kExample, "image3/",
                                              "image3/3_3_" + test::tile_name(3, 3)}));
  EXPECT_EQ(test::snapshot(tiles.path()), before);
}

// Three ticks times two namings, with one tile in quadrant 1 and one in quadrant 2. With quadrant
// 3 ticked neither tile belongs, so its folder stays empty. The capital letters of ".BMP" must
// come through unchanged.
TEST_F(Sort, TheTargetNameIsTheBareNameOrItsPositionFirst) {
  const Bytes tile = test::solid_tile(3, 3, 1, 2, 3);
  add_tile(kExample, tile);
  add_tile("12A18C6B0t.BMP", tile);  // tile index 4096: X 0, Z 64, quadrant 1
  for (const int ticked : {1, 2, 3}) {
    for (const TargetName naming : {TargetName::Bare, TargetName::WithPosition}) {
      // A fresh folder for each combination, and the ticks cleared below, keep the files and
      // quadrants of one round out of the next one's listing.
      test::TempDir out;
      request.save_folder = out.str();
      request.ticked = {};
      test::tick(request, {ticked});
      run_sort({request, naming}, window);
      const bool with = naming == TargetName::WithPosition;
      std::vector<std::string> expected = {"image" + std::to_string(ticked) + "/"};
      if (ticked == 1) expected.push_back(std::string("image1/") + (with ? "0_64_" : "") + "12A18C6B0t.BMP");
      if (ticked == 2) expected.push_back("image2/" + std::string(with ? "37_45_" : "") + kExample);
      std::vector<std::string> names;
      for (const auto& [name, bytes] : test::snapshot(out.path())) {
        names.push_back(name);
        // Folders are listed with a trailing slash and have no bytes to compare.
        if (name.back() != '/') {
          EXPECT_EQ(bytes, tile) << name;
        }
      }
      EXPECT_EQ(names, expected);
    }
  }
}

TEST_F(Sort, ExistingFilesAndFoldersAreUsedAsTheyAre) {
  fs::create_directory(save.path() / "image2");
  test::write_file(saved("image2/" + kExample), Bytes{'o', 'l', 'd'});
  test::write_file(saved("image2/neighbour.bmp"), Bytes{'n'});
  fs::create_directory(tiles.path() / "a");
  fs::create_directory(tiles.path() / "b");
  // Different sizes and colours, so that the bytes left under the shared name tell which of the
  // two entries was written last.
  const Bytes first = test::solid_tile(3, 3, 1, 1, 1), second = test::solid_tile(4, 4, 2, 2, 2);
  add_tile("a/" + kExample, first);
  add_tile("b/" + kExample, second);  // the same bare name: the later one stays
  test::tick(request, {2});
  run_sort({request, TargetName::Bare}, window);
  EXPECT_EQ(test::read_file(saved("image2/" + kExample)), second);
  EXPECT_EQ(test::read_file(saved("image2/neighbour.bmp")), Bytes{'n'});
  EXPECT_EQ(tree(), (std::vector<std::string>{"image2/", "image2/" + kExample, "image2/neighbour.bmp"}));
}

// The blocked folder does not stop the run at its start: the tile at 2, 2 goes to image3 first,
// and the error comes only when the tile at 2, 40 needs image1. That explains the one step, and
// the file named image1 keeps its byte.
TEST_F(Sort, AFileNamedLikeAQuadrantFolderFailsItsFirstTile) {
  test::write_file(saved("image1"), Bytes{'f'});
  test::tick(request, {1, 3});
  add_tile(test::tile_name(2, 2), test::solid_tile(3, 3, 1, 2, 3));
  add_tile(test::tile_name(2, 40), test::solid_tile(3, 3, 1, 2, 3));
  add_tile(test::tile_name(3, 3), test::solid_tile(3, 3, 1, 2, 3));
  EXPECT_EQ(run_failing(), "Cannot create file \"" + saved("image1/" + test::tile_name(2, 40)) + "\". " +
                               test::reason(test::Reason::ThroughAFile));
  EXPECT_EQ(window.calls, (Calls{"status Avancement", "max 3", "step"}));
  EXPECT_EQ(tree(), (std::vector<std::string>{"image1", "image3/", "image3/" + test::tile_name(2, 2)}));
  EXPECT_EQ(test::read_file(saved("image1")), Bytes{'f'});
}

TEST_F(Sort, WhatIsWrittenKeepsEachTilesKind) {
  BmpFile rle;  // written byte for byte
  rle.width = 4;
  rle.height = 2;
  rle.bit_count = 8;
  rle.compression = 1;
  rle.palette = test::grey_palette(4);
  // Run-length pairs: four pixels of index 1, end of row, two pixels of index 3, end of bitmap.
  // The second row names only two of its four pixels, which a copy of the bytes preserves as it
  // is.
  rle.pixels = {4, 1, 0, 0, 2, 3, 0, 1};
  BmpFile core;  // keeps its core header
  core.header_size = 12;
  core.width = 3;
  core.height = 2;
  core.bit_count = 8;
  core.palette = test::grey_palette(256);
  core.pixels = test::pack_rows(3, 2, 8, [](int x, int y) { return static_cast<std::uint32_t>(x * 50 + y); });
  BmpFile v5;  // written with a 40-byte header and the same pixels
  v5.header_size = 124;
  v5.width = 3;
  // A negative height means that the rows are stored from the top down.
  v5.height = -2;
  v5.bit_count = 32;
  v5.compression = 3;
  v5.masks = std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  v5.pixels = test::pack_rows(
      3, 2, 32, [](int x, int y) { return static_cast<std::uint32_t>(0x01020304 * (x + 3 * y + 1)); });

  const std::string rle_name = test::tile_name(40, 40, 'r'), core_name = test::tile_name(41, 40, 'c');
  const std::string v5_name = test::tile_name(42, 40, 'v'), empty_name = test::tile_name(43, 40, 'e');
  add_tile(rle_name, rle.bytes());
  add_tile(core_name, core.bytes());
  add_tile(v5_name, v5.bytes());
  // A file of no bytes is not an error, unlike the truncated one in the test above: it gives an
  // empty file under its name.
  add_tile(empty_name, {});
  test::tick(request, {2});
  run_sort({request, TargetName::Bare}, window);

  EXPECT_EQ(test::read_file(saved("image2/" + rle_name)), rle.bytes());
  EXPECT_EQ(test::read_file(saved("image2/" + core_name)), core.bytes());
  EXPECT_TRUE(test::read_file(saved("image2/" + empty_name)).empty());
  const Bytes written = test::read_file(saved("image2/" + v5_name));
  // The file header takes 14 bytes, so byte 14 is the low byte of the info header's size.
  EXPECT_EQ(written[14], 40);
  Bitmap from_source, from_written;
  ASSERT_EQ(from_source.decode(v5.bytes()), DecodeStatus::Ok);
  ASSERT_EQ(from_written.decode(Bytes(written)), DecodeStatus::Ok);
  EXPECT_EQ(from_written.bit_count(), 32);
  EXPECT_EQ(from_written.masks(), from_source.masks());
  // Rows are taken from the bottom in both images, so the comparison does not depend on the order
  // they are stored in. Twelve bytes are three pixels of four bytes.
  for (int y = 0; y < 2; ++y)
    EXPECT_EQ(0, std::memcmp(from_written.row_from_bottom(y), from_source.row_from_bottom(y), 12)) << y;
}

// The entry is the very path the run writes to. The expected pixels are therefore decoded from the
// bytes in memory, since the file no longer holds them after the run.
TEST_F(Sort, ATileWrittenOverItselfKeepsItsPixels) {
  fs::create_directory(save.path() / "image2");
  BmpFile f;
  f.header_size = 108;
  f.width = 5;
  f.height = 5;
  f.pixels = test::pack_rows(5, 5, 24, [](int x, int y) { return static_cast<std::uint32_t>(x * 1000 + y); });
  const std::string path = saved("image2/" + kExample);
  test::write_file(path, f.bytes());
  request.entries = {path};
  test::tick(request, {2});
  run_sort({request, TargetName::Bare}, window);
  Bitmap source, now;
  ASSERT_EQ(source.decode(f.bytes()), DecodeStatus::Ok);
  ASSERT_EQ(now.decode(test::read_file(path)), DecodeStatus::Ok);
  // Five pixels of three bytes make 15; the padding byte that fills the row to 16 is left out.
  for (int y = 0; y < 5; ++y)
    EXPECT_EQ(0, std::memcmp(now.row_from_bottom(y), source.row_from_bottom(y), 15));
  EXPECT_EQ(tree(), (std::vector<std::string>{"image2/", "image2/" + kExample}));
}

TEST_F(Sort, ALaterEntryWrittenByAnEarlierOneIsReadAsTheEarlierOneLeftIt) {
  // Entry 1 is the file entry 0 writes (directly, and through a link); it
  // must be read after that write, whatever is read ahead.
  fs::create_directory(save.path() / "image2");
  // The target starts each round holding `b`, and entry 0 replaces it with `a`. Had the later
  // entry been read too early, `b` would be written back and found at the end.
  const Bytes a = test::solid_tile(3, 3, 10, 20, 30), b = test::solid_tile(5, 5, 40, 50, 60);
  const Bytes c = test::solid_tile(2, 2, 1, 1, 1);
#ifdef _WIN32
  const int rounds = 2;
#else
  const int rounds = 3;
#endif
  for (int round = 0; round < rounds; ++round) {
    const std::string target = saved("image2/" + kExample);
    test::write_file(target, b);
    std::string later = target;
    if (round == 1) {
#ifdef _WIN32
      // Links need rights there; the quadrant folder and the name in other
      // letters' case are as much another name for the file.
      later = saved("IMAGE2/12A18C215T.BMP");
#else
      fs::create_symlink(target, tiles.path() / "12A18C215u.bmp");
      later = tiles.file("12A18C215u.bmp");
#endif
    }
    if (round == 2) {
      // The quadrant folder itself reached through a link to it.
      fs::create_directory_symlink(save.path() / "image2", tiles.path() / "alias");
      later = tiles.file("alias") + "/" + kExample;
    }
    request.entries.clear();
    // These tiles lie outside quadrant 2, the only one ticked, so they are read but add no files.
    for (int k = 0; k < 30; ++k) add_tile(test::tile_name(k, 1), c);  // something to read ahead
    request.entries.push_back(tiles.file(kExample));
    test::write_file(tiles.file(kExample), a);
    request.entries.push_back(later);
    request.entries.push_back(saved("image2/other.bmp"));
    test::write_file(saved("image2/other.bmp"), Bytes{});
    test::tick(request, {2});
    // The last entry has a name without a position, so its error shows that the run got past the
    // entries before it. The quoted text is "other.bmp" without its last five characters; the same
    // cut leaves nothing of "x.bmp", as in the message '$' above.
    EXPECT_EQ(run_failing(), "'$othe' is not a valid integer value");
    EXPECT_EQ(test::read_file(target), a);
#ifndef _WIN32  // there the later entry is the target itself
    if (round == 1) {
      EXPECT_EQ(test::read_file(saved("image2/12A18C215u.bmp")), a);
    }
#endif
  }
}

// A drive root as the save folder, on Windows, is in tests/windows.
#ifndef _WIN32
// Runs `action` in a child whose root folder is `root` (needs the right to
// change root), returning what it printed, or nothing when it could not.
std::string in_changed_root(const fs::path& root, const std::function<std::string()>& action) {
  // A change of root holds for the whole process, so it is made in a child and the test's own
  // process keeps its root. The chdir is needed because chroot leaves the working folder where it
  // was. Since an empty result means that the root could not be changed, `action` has to return
  // some text.
  const std::string result = test::in_child([&] {
    if (chroot(root.c_str()) != 0 || chdir("/") != 0) return std::string("(no change of root)");
    return action();
  });
  return result == "(no change of root)" ? "" : result;
}

// The save folder becomes "/" for the child, with the tile lying directly in it. The parent then
// sees the same files under the folder's ordinary path.
TEST_F(Sort, ARootAsSaveFolderMakesTheQuadrantFoldersInTheRoot) {
  test::write_file(saved(kExample), test::solid_tile(3, 3, 1, 2, 3));
  const std::string result = in_changed_root(save.path(), [] {
    test::RecordingView w;
    JobRequest in_root;
    in_root.save_folder = "/";
    in_root.entries = {"/" + kExample};
    test::tick(in_root, {2});
    try {
      run_sort({in_root, TargetName::WithPosition}, w);
    } catch (const Error& e) {
      // An Error is handed back as text, so that the comparison with "max 0", the last call of a
      // completed run, fails with its message.
      return std::string(e.what());
    }
    return w.calls.back();
  });
  if (result.empty()) GTEST_SKIP() << "changing the root folder needs root";
  EXPECT_EQ(result, "max 0");
  EXPECT_EQ(tree(), (std::vector<std::string>{kExample, "image2/", "image2/37_45_" + kExample}));
}
#endif

}  // namespace
}  // namespace ti
