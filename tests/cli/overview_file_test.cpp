// The overview file of the command line, in-process: its folder is held
// from before the run.
#include "tools/overview_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/jobs/mosaic.h"
#include "reference/bitmap.h"
#include "support/test_support.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// The save folder's parent moved while the images are written: the overview
// goes beside the images, where the folder now is.
TEST(OverviewFile, GoesWhereItsFolderIsAfterAMoveDuringTheRun) {
  ti::test::TempDir base, tiles;
  const std::string save = base.make_folder("parent/save");
  ti::JobRequest request;
  request.entries = {tiles.file(ti::test::tile_name(0, 0))};
  ti::test::write_file(request.entries[0], ti::test::solid_tile(240, 240, 0, 255, 0));
  request.save_folder = save;
  ti::test::tick(request, {3});

  OverviewFile overview(save + "/overview.bmp");
  const ti::MosaicObserver add = overview.observer();
  ti::test::RecordingView w;
  ti::run_mosaic(request, w, [&](int q, const ti::ImageBand& band, const ti::MosaicCells& cells) {
    if (fs::exists(base.path() / "parent")) fs::rename(base.path() / "parent", base.path() / "moved");
    add(q, band, cells);
  });
  overview.save();

  EXPECT_FALSE(fs::exists(base.path() / "parent"));
  EXPECT_TRUE(fs::exists(base.path() / "moved/save/image3.bmp"));
  ti::Bitmap b;
  ti::load_bitmap(base.file("moved/save/overview.bmp"), b);
  EXPECT_EQ(b.width(), 962);
  EXPECT_EQ(b.height(), 962);
}
#endif

TEST(OverviewFile, WithoutAFolderGoesInTheWorkingFolder) {
  ti::test::TempDir here;
  fs::current_path(here.path());
  OverviewFile overview("overview.bmp");
  overview.save();
  EXPECT_EQ(ti::test::read_file(here.file("overview.bmp")).size(), 54u + 2888u * 962u);
}

}  // namespace
}  // namespace cli
