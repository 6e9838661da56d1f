// traitement-images-batch mosaic --overview: the picture beside the same
// images, and what it may not replace.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/batch_runner.h"
#include "core/bitmap.h"
#include "core/overview.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::batch;
using test::Outcome;
namespace fs = std::filesystem;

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
