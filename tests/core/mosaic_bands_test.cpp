// The mosaic's images, painted a band at a time, against whole images that
// a reference painter draws one tile after the other: tiles that cross the
// bands' edges, that cover many bands before and after the tiles they
// overlap, that reach above, right of and below their image, at every depth;
// and tiles that change or vanish while their image is being made.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/bmp/image16.h"
#include "core/crafted_tiles.h"
#include "core/files/paths.h"
#include "core/grid/fonctions_images.h"
#include "core/jobs/mosaic.h"
#include "core/jobs/sample_tiles.h"
#include "core/mosaic_fixture.h"
#include "reference/bitmap.h"
#include "support/test_support.h"

namespace ti {
namespace {

namespace fs = std::filesystem;
using test::BmpFile;
using test::Bytes;
using Calls = std::vector<std::string>;

// A tile's bytes, made when the case runs: the table of cases is built
// when the test program starts, whichever tests it is asked to run.
using Made = std::function<Bytes()>;

// A picture whose every pixel differs from its neighbours', so that any
// misplaced or missing row or column shows.
Made pattern(std::int32_t width, std::int32_t height, int seed, int bits = 24) {
  return [=] {
    BmpFile f = test::picture(width, height, bits, [seed](std::int32_t x, std::int32_t y) {
      const auto v = static_cast<std::uint32_t>(x * 7 + y * 131 + seed * 4099);
      return v * 2654435761u >> 8;
    });
    if (bits <= 8) f.palette = test::grey_palette(1 << bits);
    if (bits == 16) {
      f.compression = 3;  // 5-6-5 bit fields
      f.masks = std::array<std::uint32_t, 4>{0xF800, 0x07E0, 0x001F, 0};
    }
    return f.bytes();
  };
}

Made rle(int size, int n, int bits = 8) {
  return [=] {
    SampleOptions o;
    o.size = size;
    o.bits = bits;
    o.rle = true;
    return sample_tile_bytes(n, o);
  };
}

struct Tile {
  std::int32_t X, Z;
  std::function<void(const std::string& path)> write;
};

Tile tile(std::int32_t X, std::int32_t Z, Made made) {
  return {X, Z, [made = std::move(made)](const std::string& path) { test::write_file(path, made()); }};
}
Tile tile(std::int32_t X, std::int32_t Z, Bytes bytes) {
  return tile(X, Z, [bytes = std::move(bytes)] { return bytes; });
}

struct BandCase {
  std::string name;
  std::vector<Tile> tiles;  // in list order
  std::vector<int> ticked;
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

// The images one tile after the other gives: each entry loaded whole by
// the reference decoder and drawn in list order into its whole image.
std::map<int, std::unique_ptr<Image16>> painted_whole(const JobRequest& request) {
  std::map<int, std::unique_ptr<Image16>> images;
  for (int q = 1; q <= 4; ++q)
    if (request.quadrant_ticked(q)) images[q] = std::make_unique<Image16>(kImageSide, kImageSide);
  Bitmap picture;
  for (const std::string& entry : request.entries) {
    load_bitmap(entry, picture);
    std::int32_t X = 0, Z = 0;
    extraire_coordonnees(entry, X, Z);
    const std::int32_t q = numero_image(X, Z);
    if (!request.quadrant_ticked(q)) continue;
    const Placement at = place_tile(q, X, Z);
    draw(*images[q], picture, at.x, at.y);
  }
  return images;
}

// Where the written image first differs from the expected one, or "".
std::string first_difference(const Bytes& written, const Image16& expected) {
  const auto bytes = expected.file_bytes();
  if (written.size() != bytes.size()) return "size " + std::to_string(written.size());
  const auto [w, e] = std::mismatch(written.begin(), written.end(), bytes.begin());
  if (w == written.end()) return "";
  const auto at = static_cast<std::size_t>(w - written.begin());
  if (at < Image16::kHeaderSize) return "header byte " + std::to_string(at);
  const std::size_t pixel = (at - Image16::kHeaderSize) / 2;
  const std::size_t x = pixel % kImageSide, y = kImageSide - 1 - pixel / kImageSide;
  return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

class MosaicBands : public test::MosaicTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(MosaicBands, PaintTheImagesOneTileAfterTheOtherWouldGive) {
  const BandCase& c = GetParam();
  for (std::size_t i = 0; i < c.tiles.size(); ++i) {
    const Tile& t = c.tiles[i];
    request.entries.push_back(tiles.file(test::tile_name(t.X, t.Z, static_cast<char>('a' + i % 26))));
    t.write(request.entries.back());
  }
  for (const int q : c.ticked) request.ticked[static_cast<std::size_t>(q)] = true;
  run_mosaic(request, window);
  for (const auto& [q, expected] : painted_whole(request))
    EXPECT_EQ(first_difference(image(q), *expected), "") << "image " << q;
}

// Quadrant 1's bands: band b holds the cells of row Z = 63 - b, from y = 240 b.
const BandCase kBandCases[] = {
    {"ATileOverThreeBandsAfterTheTilesItCovers",
     {tile(1, 62, pattern(240, 240, 1)), tile(1, 61, pattern(240, 240, 2)), tile(2, 60, pattern(240, 240, 3)),
      tile(1, 62, pattern(600, 600, 4))},
     {1}},
    {"ATileOverThreeBandsBeforeTheTilesItCovers",
     {tile(1, 62, pattern(600, 600, 4)), tile(1, 62, pattern(240, 240, 1)), tile(1, 61, pattern(100, 240, 2)),
      tile(2, 60, pattern(240, 50, 3))},
     {1}},
    {"ATileOverManyBandsBetweenTheTilesItCovers",
     {tile(3, 60, pattern(240, 240, 1)), tile(4, 55, pattern(240, 240, 2)),
      tile(3, 62, pattern(700, 2500, 5)), tile(3, 59, pattern(240, 240, 3)),
      tile(5, 53, pattern(300, 300, 6)), tile(4, 62, pattern(20, 20, 7))},
     {1}},
    {"ATileCrossingABandEdgeByARow",
     {tile(0, 63, pattern(250, 241, 1)), tile(0, 62, pattern(1, 1, 2)), tile(1, 62, pattern(240, 240, 3)),
      tile(1, 63, pattern(10, 241, 4))},
     {1}},
    {"AnRleTileOverNineBandsAmongOthers",
     {tile(4, 60, pattern(240, 240, 1)), tile(3, 62, rle(2000, 7)), tile(5, 58, pattern(240, 240, 2)),
      tile(4, 62, rle(500, 9, 4))},
     {1}},
    {"RowsStoredTopDownOverManyBands",
     {tile(2, 61, pattern(240, 240, 1)),
      {2, 62, [](const std::string& path) { crafted::write_plain_tile(path, 300, 1300, true); }},
      tile(2, 59, pattern(240, 240, 2))},
     {1}},
    {"ATileAboveTheImageReachingIntoIt",
     {tile(0, 62, pattern(240, 240, 1)), tile(0, 65, pattern(400, 800, 2)), tile(1, 66, pattern(240, 240, 3)),
      tile(2, 64, pattern(240, 241, 4))},
     {1}},
    {"TilesCutOffRightOfAndBelowTheirImages",
     {tile(31, 32, pattern(600, 600, 1)), tile(30, 33, pattern(700, 300, 2)),
      tile(63, 0, pattern(300, 500, 3)), tile(0, 0, pattern(240, 256, 4))},
     {1, 4, 3}},
    {"AOnePixelWideTileOverEveryBand",
     {tile(0, 63, pattern(1, 9000, 1)), tile(0, 40, pattern(240, 240, 2)), tile(0, 63, pattern(2, 4000, 3))},
     {1}},
    {"ALaterTileWithTheSameCornerCoveringItInSomeBandsOnly",
     {tile(5, 60, pattern(240, 600, 1)), tile(5, 60, pattern(240, 300, 2)), tile(6, 60, pattern(240, 240, 3)),
      tile(6, 60, pattern(100, 100, 4)), tile(7, 60, pattern(300, 240, 5)),
      tile(7, 60, pattern(240, 300, 6))},
     {1}},
    {"AFileLargerThanIsReadWholeInOneBand",
     {tile(0, 40, pattern(7600, 30, 1)), tile(1, 40, pattern(240, 240, 2))},
     {1}},
    {"EveryDepthOverTheBandsEdges",
     {tile(0, 62, pattern(300, 300, 1, 1)), tile(1, 62, pattern(300, 300, 2, 4)),
      tile(2, 62, pattern(300, 300, 3, 8)), tile(3, 62, pattern(300, 300, 4, 16)),
      tile(4, 62, pattern(300, 300, 5, 32)), tile(5, 62, rle(300, 11, 4)), tile(6, 62, rle(300, 12, 8)),
      tile(7, 62, Bytes{}), tile(8, 62, pattern(0, 300, 6))},
     {1}},
    {"NoTilesAtAll", {}, {2}},
};

INSTANTIATE_TEST_SUITE_P(Lists, MosaicBands, ::testing::ValuesIn(kBandCases),
                         [](const auto& row) { return row.param.name; });

// Windows replaces and removes no file that is open for reading, as a tile
// is while its band is painted.
#ifndef _WIN32
class MosaicWhileMade : public test::MosaicTest {
 protected:
  // A tile one pixel wide and taller than the image, in quadrant 1: every
  // band of image 1 draws it.
  std::string tall_tile() { return add_tile(0, 63, test::solid_tile(1, 8000, 200, 0, 0)); }
  // Replaces the file at `path` at once, so that a reader finds either file whole.
  void replace(const std::string& path, const Bytes& bytes) {
    const std::string next = path + ".next";
    test::write_file(next, bytes);
    fs::rename(fs_path(next), fs_path(path));
  }
  // A tile that vanishes once it has been checked, or becomes what no tile
  // is, ends the run at its image with its message; the lower images are in
  // place, that one and the higher ones as they were. Returns the message.
  std::string ends_at_image_3(const std::function<void(const std::string& tile)>& change, std::string& tile) {
    test::tick(request, {1, 3, 4});
    add_tile(0, 63, test::solid_tile(240, 240, 1, 2, 3));        // image 1
    tile = add_tile(0, 31, test::solid_tile(1, 8000, 4, 5, 6));  // every band of image 3
    add_tile(40, 10, test::solid_tile(240, 240, 7, 8, 9));       // image 4
    test::write_file(save.file("image3.bmp"), Bytes{'o', 'l', 'd'});
    std::string message;
    bool changed = false;
    try {
      run_mosaic(request, window, [&](int q, const ImageBand&, const MosaicCells&) {
        if (q == 3 && !std::exchange(changed, true)) change(tile);
      });
    } catch (const Error& e) {
      message = e.what();
    }
    EXPECT_EQ(window.calls, (Calls{"status Avancement", "max 3", "step", "step", "step", "max 0",
                                   "status Enregistrement...", "max 1", "max 2", "max 3",
                                   "repaint Enregistrement...", "step"}));
    EXPECT_EQ(image(1).size(), test::kImageFileSize);
    EXPECT_EQ(image(3), (Bytes{'o', 'l', 'd'}));
    EXPECT_FALSE(written(4));
    return message;
  }
};

// A tile that becomes another picture once its image is being made is
// drawn as it then is, and the image is made anew for it.
TEST_F(MosaicWhileMade, ATileThatChangesIsDrawnAsItThenIs) {
  test::tick(request, {1});
  const std::string tall = tall_tile();
  add_tile(0, 50, test::solid_tile(240, 240, 0, 0, 255));
  std::mutex mutex;
  int seen = 0;
  run_mosaic(request, window, [&](int, const ImageBand&, const MosaicCells&) {
    std::lock_guard lock(mutex);
    if (seen++ == 0) replace(tall, test::solid_tile(2, 3000, 0, 250, 0));
  });
  EXPECT_GT(seen, 32) << "the image made again";
  for (const auto& [q, expected] : painted_whole(request))
    EXPECT_EQ(first_difference(image(q), *expected), "") << "image " << q;
  EXPECT_EQ(window.calls.back(), "status Avancement");
}

// One that is another picture each time it is read ends the run at its
// image: the images before it are in place, that one is not written.
TEST_F(MosaicWhileMade, ATileThatKeepsChangingEndsTheRunAtItsImage) {
  test::tick(request, {1, 3});
  add_tile(0, 0, test::solid_tile(240, 240, 1, 2, 3));  // image 3
  const std::string tall = tall_tile();
  test::write_file(save.file("image1.bmp"), Bytes{'o', 'l', 'd'});
  std::int32_t height = 8000;
  std::string message;
  try {
    run_mosaic(request, window, [&](int q, const ImageBand&, const MosaicCells&) {
      if (q == 1) replace(tall, test::solid_tile(1, ++height, 200, 0, 0));
    });
  } catch (const Error& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "Stream read error");
  EXPECT_EQ(window.calls, (Calls{"status Avancement", "max 2", "step", "step", "max 0",
                                 "status Enregistrement...", "max 1", "max 2", "repaint Enregistrement..."}));
  EXPECT_EQ(image(1), (Bytes{'o', 'l', 'd'}));
  EXPECT_FALSE(written(3));
}

TEST_F(MosaicWhileMade, ATileThatVanishesEndsTheRunAtItsImage) {
  std::string gone;
  const std::string message =
      ends_at_image_3([](const std::string& tile) { fs::remove(fs_path(tile)); }, gone);
  EXPECT_EQ(message, "Cannot open file \"" + gone + "\". " + test::reason(test::Reason::MissingFile));
}

// Opened again to be drawn, a tile that has become a pipe is refused, not
// waited on.
TEST_F(MosaicWhileMade, ATileThatBecomesAPipeEndsTheRunAtItsImage) {
  std::string pipe;
  const std::string message = ends_at_image_3(
      [](const std::string& tile) {
        fs::remove(fs_path(tile));
        ASSERT_EQ(mkfifo(tile.c_str(), 0600), 0);
      },
      pipe);
  EXPECT_EQ(message, "Cannot open file \"" + pipe + "\". Operation not supported");
}
#endif

}  // namespace
}  // namespace ti
