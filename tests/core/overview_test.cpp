// The overview picture of a mosaic run, and the observer that feeds it.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/batch_runner.h"
#include "core/bitmap.h"
#include "core/image16.h"
#include "core/mosaic.h"
#include "core/overview.h"
#include "core/sort.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::batch;
using test::Bytes;
using test::Outcome;
namespace fs = std::filesystem;

TEST(MosaicObserver, SeesEachTickedImageWithItsTiledCellsBeforeItIsWritten) {
  test::TempDir tiles, save;
  JobRequest request;
  test::RecordingWindow w;
  const auto add = [&](std::int32_t X, std::int32_t Z, const Bytes& bytes) {
    request.entries.push_back(tiles.file(test::tile_name(X, Z)));
    test::write_file(request.entries.back(), bytes);
  };
  add(0, 63, test::solid_tile(240, 240, 255, 0, 0));  // quadrant 1, cell 0
  add(31, 32, test::solid_tile(8, 8, 0, 255, 0));     // quadrant 1, the last cell
  add(1, 63, Bytes{});                                // an empty file: no tile
  add(0, 64, test::solid_tile(240, 240, 1, 2, 3));    // above the grid
  add(40, 40, test::solid_tile(2, 2, 1, 2, 3));       // quadrant 2, not ticked
  request.save_folder = save.str();
  test::tick(request, {1, 3});

  std::vector<int> seen;
  run_mosaic(request, w, [&](int q, const Image16& image, const MosaicCells& cells) {
    seen.push_back(q);
    EXPECT_FALSE(fs::exists(save.path() / ("image" + std::to_string(q) + ".bmp")));
    std::vector<std::size_t> tiled;
    for (std::size_t c = 0; c < cells.size(); ++c)
      if (cells[c]) tiled.push_back(c);
    if (q == 1) {
      EXPECT_EQ(tiled, (std::vector<std::size_t>{0, 1023}));
      EXPECT_EQ(image.pixel(0, 0), 0xF800);
    } else {
      EXPECT_TRUE(tiled.empty());
    }
  });
  EXPECT_EQ(seen, (std::vector<int>{1, 3}));
  EXPECT_TRUE(fs::exists(save.path() / "image3.bmp"));
}

class OverviewOfImages : public ::testing::Test {
 protected:
  // Quadrant 1 holds a red 240 x 240 tile in cell 0 and a blue 300 x 300 one
  // in cell 40 (row 1, column 8), which reaches into its neighbours; cell 1
  // and the others got no tile.
  static void SetUpTestSuite() {
    Image16 image(kImageSide, kImageSide);
    Bitmap red, blue;
    const test::TempDir dir;
    test::write_file(dir.file("red.bmp"), test::solid_tile(240, 240, 255, 0, 0));
    test::write_file(dir.file("blue.bmp"), test::solid_tile(300, 300, 0, 0, 255));
    load_bitmap(dir.file("red.bmp"), red);
    load_bitmap(dir.file("blue.bmp"), blue);
    draw(image, red, 0, 0);
    draw(image, blue, 8 * 240, 240);
    MosaicCells cells{};
    cells[0] = true;
    cells[40] = true;
    overview_ = new Overview;
    overview_->add(1, image, cells);
  }
  static void TearDownTestSuite() {
    delete overview_;
    overview_ = nullptr;
  }
  static Overview* overview_;
};
Overview* OverviewOfImages::overview_ = nullptr;

TEST_F(OverviewOfImages, ShowsTilesAtOneSixteenth) {
  const Overview& o = *overview_;
  EXPECT_EQ(Overview::kSide, 962);
  EXPECT_EQ(o.pixel(0, 0), 0xFF0000u);
  EXPECT_EQ(o.pixel(14, 14), 0xFF0000u);
  EXPECT_EQ(o.pixel(8 * 15 + 7, 15 + 7), 0x0000FFu);
  // The larger tile reaches 60 pixels, about 4 of the overview, into the
  // next cell: that part shows it, not the checker.
  EXPECT_EQ(o.pixel(9 * 15 + 2, 15 + 2), 0x0000FFu);
}

TEST_F(OverviewOfImages, MarksCellsWithoutATileAndQuadrantsNotTicked) {
  const Overview& o = *overview_;
  // Cell 1: a checker of 5-pixel squares.
  EXPECT_EQ(o.pixel(15, 0), Overview::kCheckerLight);
  EXPECT_EQ(o.pixel(20, 0), Overview::kCheckerDark);
  EXPECT_EQ(o.pixel(20, 5), Overview::kCheckerLight);
  // The image's white margin, right and below, stays white.
  EXPECT_EQ(o.pixel(480, 7), 0xFFFFFFu);
  EXPECT_EQ(o.pixel(7, 480), 0xFFFFFFu);
  // Quadrants 2 to 4: no image.
  for (const auto& [x, y] : {std::pair{481, 0}, std::pair{0, 481}, std::pair{961, 961}})
    EXPECT_EQ(o.pixel(x, y), Overview::kNotTicked) << x << ", " << y;
}

TEST_F(OverviewOfImages, IsA24BitBmpFile) {
  test::TempDir dir;
  overview_->save(dir.file("o.bmp"));
  Bitmap b;
  load_bitmap(dir.file("o.bmp"), b);
  EXPECT_EQ(b.width(), 962);
  EXPECT_EQ(b.height(), 962);
  EXPECT_EQ(b.bit_count(), 24);
  EXPECT_EQ(test::read_file(dir.file("o.bmp")).size(), 54u + 2888u * 962u);
  // Top-left pixel, stored in the last row: blue, green, red.
  const std::uint8_t* top = b.row_from_bottom(961);
  EXPECT_EQ(top[0], 0);
  EXPECT_EQ(top[2], 255);
}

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
  EXPECT_EQ(r.out, std::string("Traitement Terminé") + test::kNewline);
  EXPECT_EQ(test::read_file(with_overview.file("image3.bmp")), test::read_file(plain.file("image3.bmp")));

  Bitmap b;
  load_bitmap(picture, b);
  ASSERT_EQ(b.width(), 962);
  const auto rgb = [&](int x, int y) {
    const std::uint8_t* p = b.row_from_bottom(961 - y) + x * 3;
    return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
  };
  EXPECT_EQ(rgb(7, 481 + 7), 0x00FF00u);
  EXPECT_EQ(rgb(15, 481), Overview::kCheckerLight);
  EXPECT_EQ(rgb(7, 7), Overview::kNotTicked);

  // A run that fails writes no overview.
  test::TempDir failed;
  const std::string none = failed.file("overview.bmp");
  EXPECT_EQ(
      batch({"mosaic", "--save", failed.str(), "--overview", none, tile, tiles.file("nothing.bmp")}).code, 1);
  EXPECT_FALSE(fs::exists(fs_path(none)));
}

}  // namespace
}  // namespace ti
