// A drive's root as the save folder and as the scanned folder: "X:\" gives
// "X:\\" and entries with two separators after the colon.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "core/files/paths.h"
#include "core/jobs/mosaic.h"
#include "core/jobs/sort.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// A drive whose root the test may fill and empty: the one the test run
// names in TI_SPARE_DRIVE (under Wine, a folder of the build tree), or a
// free letter mapped here to a folder of the test's own, as subst does.
class SpareDrive {
 public:
  SpareDrive() {
    if (const char* named = std::getenv("TI_SPARE_DRIVE")) {
      letter_ = named;
      empty_root();
      usable_ = fs::is_directory(fs_path(root()));
      return;
    }
    const DWORD used = GetLogicalDrives();
    for (char c = 'Z'; c >= 'G' && letter_.empty(); --c) {
      if (used & (1u << (c - 'A'))) continue;
      const std::string letter = std::string(1, c) + ":";
      if (DefineDosDeviceW(0, fs_path(letter).c_str(), folder_.path().c_str())) letter_ = letter;
    }
    mapped_ = !letter_.empty();
    // The mapping must show the folder's own files.
    test::write_file(folder_.file("probe"), {});
    usable_ = mapped_ && fs::exists(fs_path(root() + "probe"));
    fs::remove(folder_.path() / "probe");
  }
  ~SpareDrive() {
    if (mapped_) {
      DefineDosDeviceW(DDD_REMOVE_DEFINITION, fs_path(letter_).c_str(), nullptr);
    } else if (!letter_.empty()) {
      empty_root();
    }
  }
  SpareDrive(const SpareDrive&) = delete;
  SpareDrive& operator=(const SpareDrive&) = delete;

  bool usable() const { return usable_; }
  // "X:\", as the save tree gives a root.
  std::string root() const { return letter_ + "\\"; }
  // Everything in the root, as test::snapshot names it.
  std::vector<std::string> tree() const {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : test::snapshot(fs_path(root()))) names.push_back(name);
    return names;
  }

 private:
  void empty_root() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs_path(root()), ec)) fs::remove_all(e.path(), ec);
  }

  test::TempDir folder_;
  std::string letter_;
  bool mapped_ = false;
  bool usable_ = false;
};

class DriveRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!drive.usable()) GTEST_SKIP() << "no drive letter to spare";
    request.save_folder = drive.root();
  }

  SpareDrive drive;
  test::TempDir tiles;
  JobRequest request;
  test::RecordingView window;
};

TEST_F(DriveRoot, TheQuadrantFoldersAreMadeInTheRoot) {
  const Bytes tile = test::solid_tile(3, 3, 1, 2, 3);
  test::write_file(tiles.file("12A18C215t.bmp"), tile);       // X 37, Z 45: quadrant 2
  test::write_file(tiles.file(test::tile_name(3, 3)), tile);  // quadrant 3
  request.entries = {tiles.file("12A18C215t.bmp"), tiles.file(test::tile_name(3, 3))};
  test::tick(request, {2, 3});
  run_sort({request, TargetName::WithPosition}, window);
  EXPECT_EQ(window.calls.back(), "max 0");
  EXPECT_EQ(drive.tree(), (std::vector<std::string>{"image2/", "image2/37_45_12A18C215t.bmp", "image3/",
                                                    "image3/3_3_" + test::tile_name(3, 3)}));
  // The target path holds the two separators of the root.
  EXPECT_EQ(test::read_file(drive.root() + "\\image2\\37_45_12A18C215t.bmp"), tile);
}

TEST_F(DriveRoot, TheImagesAreWrittenInTheRoot) {
  test::write_file(tiles.file(test::tile_name(40, 1)), test::solid_tile(2, 2, 0, 0, 0));
  request.entries = {tiles.file(test::tile_name(40, 1))};
  test::tick(request, {4});
  run_mosaic(request, window);
  EXPECT_EQ(drive.tree(), std::vector<std::string>{"image4.bmp"});
  EXPECT_EQ(fs::file_size(fs_path(drive.root() + "image4.bmp")), 118456898u);
}

TEST_F(DriveRoot, AScanOfTheRootGivesEntriesThatLoad) {
  const Bytes tile = test::solid_tile(2, 2, 9, 9, 9);
  test::write_file(drive.root() + "12A18C215t.bmp", tile);
  std::vector<std::string> entries;
  scan_bmp_entries(trim(drive.root()), [&](const std::string& e) { entries.push_back(e); });
  ASSERT_EQ(entries, std::vector<std::string>{drive.root() + "\\12A18C215t.bmp"});

  // Sorted into the same root, the tile's name still reads.
  request.entries = entries;
  test::tick(request, {2});
  run_sort({request, TargetName::Bare}, window);
  EXPECT_EQ(test::read_file(drive.root() + "image2\\12A18C215t.bmp"), tile);
}

}  // namespace
}  // namespace ti
