// Folders and tiles named with letters beyond ASCII ("é", "ü"), as users
// name them, through every operation.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/files/paths.h"
#include "core/jobs/mosaic.h"
#include "core/jobs/sort.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// Each test starts from a fresh temporary directory holding a source folder, a save folder and one
// red 3 x 3 tile, all with accented names. Members initialise in declaration order, so base must
// stay above the paths built from it.
class NonAsciiPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(fs_path(tiles));
    fs::create_directory(fs_path(save));
    test::write_file(tile, bytes);
    request.save_folder = save;
    request.entries = {tile};
    // The tile's position falls in quadrant 2, so this is the only image ticked.
    test::tick(request, {2});
  }

  test::TempDir base;
  const std::string tiles = base.file("tuiles-\xC3\xBC");  // "tuiles-ü"
  const std::string save = base.file("sortie-\xC3\xA9");   // "sortie-é"
  // The escapes spell the UTF-8 bytes. A hex escape runs on through every hex digit after it, so
  // the dot is what ends this one.
  const std::string name = "12A18C215\xC3\xA9.bmp";        // "12A18C215é.bmp": X 37, Z 45
  const std::string tile = tiles + kPathSeparator + name;
  const Bytes bytes = test::solid_tile(3, 3, 255, 0, 0);
  JobRequest request;
  test::RecordingView window;
};

TEST_F(NonAsciiPaths, AScanListsTheTileUnderItsOwnName) {
  std::vector<std::string> found;
  scan_bmp_entries(tiles, [&](const std::string& e) { found.push_back(e); });
  EXPECT_EQ(found, std::vector<std::string>{tile});
}

TEST_F(NonAsciiPaths, SortingWritesTheTileUnderItsOwnName) {
  run_sort({request, TargetName::Bare}, window);
  run_sort({request, TargetName::WithPosition}, window);
  std::vector<std::string> names;
  for (const auto& [n, b] : test::snapshot(fs_path(save))) names.push_back(n);
  // The second run leaves the first run's copy in place. The comparison is exact, so a stray or
  // misspelt file fails it too.
  EXPECT_EQ(names, (std::vector<std::string>{"image2/", "image2/" + name, "image2/37_45_" + name}));
  EXPECT_EQ(test::read_file(save + kPathSeparator + "image2" + kPathSeparator + name), bytes);
}

TEST_F(NonAsciiPaths, TheMosaicIsWrittenIntoTheSaveFolder) {
  run_mosaic(request, window);
  const Bytes image = test::read_file(save + kPathSeparator + "image2.bmp");
  // 66 header bytes plus 7696 rows of 15392 bytes. An assertion, because the pixel read below
  // would overrun a shorter file.
  ASSERT_EQ(image.size(), 118456898u);
  // X 37, Z 45 is drawn at (1200, 4320): pure red in 5-6-5.
  const std::size_t at = 66 + static_cast<std::size_t>(7695 - 4320) * 15392 + 1200 * 2;
  EXPECT_EQ(image[at] | image[at + 1] << 8, 0xF800);
}

}  // namespace
}  // namespace ti
