// The overview picture of a mosaic run, and the observer that feeds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>

#include "core/bmp/image16.h"
#include "core/grid/fonctions_images.h"
#include "core/jobs/mosaic.h"
#include "core/jobs/overview.h"
#include "core/jobs/sample_tiles.h"
#include "core/jobs/sort.h"
#include "reference/bitmap.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

std::uint16_t rgb565(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

TEST(MosaicObserver, SeesEachBandOfEachTickedImageWithItsTiledCellsBeforeItIsWritten) {
  test::TempDir tiles, save;
  JobRequest request;
  test::RecordingView w;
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

  // The rows each band holds, by quadrant: the first and the one after the last.
  std::map<int, std::vector<std::pair<std::int32_t, std::int32_t>>> seen;
  run_mosaic(request, w, [&](int q, const ImageBand& band, const MosaicCells& cells) {
    seen[q].emplace_back(band.top(), band.top() + band.height());
    EXPECT_FALSE(fs::exists(save.path() / ("image" + std::to_string(q) + ".bmp")));
    std::vector<std::size_t> tiled;
    for (std::size_t c = 0; c < cells.size(); ++c)
      if (cells[c]) tiled.push_back(c);
    if (q == 1) {
      EXPECT_EQ(tiled, (std::vector<std::size_t>{0, 1023}));
      if (band.top() == 0) {
        EXPECT_EQ(band.pixel(0, 0), 0xF800);
      }
      if (band.top() == 7440) {
        EXPECT_EQ(band.pixel(7447, 7447), rgb565(0, 255, 0));
      }
    } else {
      EXPECT_TRUE(tiled.empty());
    }
  });
  // Each band once: a row of cells each, the margin with the last.
  std::vector<std::pair<std::int32_t, std::int32_t>> bands;
  for (std::int32_t top = 0; top < 7440; top += 240) bands.emplace_back(top, top + 240);
  bands.emplace_back(7440, 7696);
  ASSERT_EQ(seen.size(), 2u);
  for (auto& [q, rows] : seen) {
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, bands) << "quadrant " << q;
  }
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

// Sample tiles, at each depth, as the overview of their mosaic shows them:
// the quadrant's hue, a shade of its own for each cell, and X above Z in
// digits whose cells are the overview's pixels.
struct SampleDepth {
  int bits;
  bool rle;
};
void PrintTo(const SampleDepth& d, std::ostream* os) { *os << d.bits << (d.rle ? " bits, RLE" : " bits"); }

// The digits 0 to 9 as the overview should show them.
constexpr std::array<std::array<const char*, 5>, 10> kDigitRows = {{
    {"###", "#.#", "#.#", "#.#", "###"},
    {".#.", "##.", ".#.", ".#.", "###"},
    {"###", "..#", "###", "#..", "###"},
    {"###", "..#", "###", "..#", "###"},
    {"#.#", "#.#", "###", "..#", "..#"},
    {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"},
    {"###", "..#", "..#", "..#", "..#"},
    {"###", "#.#", "###", "#.#", "###"},
    {"###", "#.#", "###", "..#", "###"},
}};

// A cell of the overview, one text row a pixel row: X's two digits above
// Z's, centred, '#' where the digits are.
std::string expected_cell(std::int32_t X, std::int32_t Z) {
  std::vector<std::string> rows(Overview::kCellSide, std::string(Overview::kCellSide, '.'));
  for (const auto& [value, top] : {std::pair{X, 2}, std::pair{Z, 8}})
    for (int d = 0; d < 2; ++d)
      for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
          if (kDigitRows[static_cast<std::size_t>(d == 0 ? value / 10 : value % 10)]
                        [static_cast<std::size_t>(r)][c] == '#')
            rows[static_cast<std::size_t>(top + r)][static_cast<std::size_t>(4 + 4 * d + c)] = '#';
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// In degrees, 0 to 360.
double hue_of(std::uint32_t rgb) {
  const double r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  const double high = std::max({r, g, b}), span = high - std::min({r, g, b});
  if (span == 0) return 0;
  const double h = high == r ? (g - b) / span : high == g ? 2 + (b - r) / span : 4 + (r - g) / span;
  return std::fmod(60 * h + 360, 360);
}
double luma_of(std::uint32_t rgb) {
  return 0.299 * (rgb >> 16 & 0xFF) + 0.587 * (rgb >> 8 & 0xFF) + 0.114 * (rgb & 0xFF);
}

class SampleTilesInTheOverview : public ::testing::TestWithParam<SampleDepth> {};

TEST_P(SampleTilesInTheOverview, ShowTheirQuadrantsHueAndTheirXAboveZ) {
  // Three cells in each quadrant, near the grid's corners and inside, each
  // at a place of its own within its quadrant, so that one image stands in
  // for all four.
  const std::set<std::pair<std::int32_t, std::int32_t>> wanted = {{1, 63},  {31, 32}, {20, 40}, {37, 45},
                                                                  {63, 63}, {33, 34}, {0, 0},   {12, 7},
                                                                  {30, 31}, {32, 31}, {48, 20}, {63, 1}};
  struct Tile {
    std::int32_t X, Z, quadrant;
    int n;
    Placement at;
  };
  std::vector<Tile> tiles;
  for (int n = 0; n < 4096; ++n) {
    std::int32_t X = 0, Z = 0;
    extraire_coordonnees(sample_tile_name(n), X, Z);
    if (wanted.count({X, Z}) == 0) continue;
    const std::int32_t q = numero_image(X, Z);
    tiles.push_back({X, Z, q, n, place_tile(q, X, Z)});
  }
  ASSERT_EQ(tiles.size(), wanted.size());

  SampleOptions options;
  options.bits = GetParam().bits;
  options.rle = GetParam().rle;
  Image16 image(kImageSide, kImageSide);
  std::array<MosaicCells, 5> cells{};
  for (const Tile& t : tiles) {
    Bitmap picture;
    ASSERT_EQ(picture.decode(sample_tile_bytes(t.n, options)), DecodeStatus::Ok);
    draw(image, picture, t.at.x, t.at.y);
    const auto cell = static_cast<std::size_t>(t.at.y / kTileSide * 32 + t.at.x / kTileSide);
    ASSERT_FALSE(std::any_of(cells.begin(), cells.end(), [&](const MosaicCells& c) { return c[cell]; }));
    cells[static_cast<std::size_t>(t.quadrant)][cell] = true;
  }
  Overview overview;
  for (int q = 1; q <= 4; ++q) overview.add(q, image, cells[static_cast<std::size_t>(q)]);

  std::map<int, std::uint32_t> background;  // by n
  for (const Tile& t : tiles) {
    const bool right = t.quadrant == 2 || t.quadrant == 4, bottom = t.quadrant >= 3;
    const auto left =
        static_cast<std::int32_t>((right ? Overview::kQuadrantSide : 0) + t.at.x / Overview::kScale);
    const auto top =
        static_cast<std::int32_t>((bottom ? Overview::kQuadrantSide : 0) + t.at.y / Overview::kScale);
    const std::uint32_t back = overview.pixel(left, top);  // the digits never reach the corner
    std::set<std::uint32_t> ink;
    std::string shown;
    for (std::int32_t y = 0; y < Overview::kCellSide; ++y) {
      for (std::int32_t x = 0; x < Overview::kCellSide; ++x) {
        const std::uint32_t p = overview.pixel(left + x, top + y);
        if (p != back) ink.insert(p);
        shown += p == back ? '.' : '#';
      }
      shown += '\n';
    }
    EXPECT_EQ(shown, expected_cell(t.X, t.Z)) << "X " << t.X << ", Z " << t.Z;
    ASSERT_EQ(ink.size(), 1u) << "X " << t.X << ", Z " << t.Z << ": the digits are of one colour";
    EXPECT_GE(std::abs(luma_of(*ink.begin()) - luma_of(back)), 100) << "X " << t.X << ", Z " << t.Z;
    background[t.n] = back;
  }

  for (const Tile& a : tiles) {
    for (const Tile& b : tiles) {
      if (a.n >= b.n) continue;
      const double apart = std::abs(hue_of(background[a.n]) - hue_of(background[b.n]));
      const double hues_apart = std::min(apart, 360 - apart);
      const std::string pair = "(" + std::to_string(a.X) + ", " + std::to_string(a.Z) + ") and (" +
                               std::to_string(b.X) + ", " + std::to_string(b.Z) + ")";
      if (a.quadrant == b.quadrant)
        EXPECT_LE(hues_apart, 12) << pair << " are of one quadrant";
      else
        EXPECT_GE(hues_apart, 40) << pair << " are of different quadrants";
      EXPECT_NE(background[a.n], background[b.n]) << pair << ": every cell its own shade";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachDepth, SampleTilesInTheOverview,
                         ::testing::Values(SampleDepth{1, false}, SampleDepth{4, false}, SampleDepth{4, true},
                                           SampleDepth{8, false}, SampleDepth{8, true},
                                           SampleDepth{16, false}, SampleDepth{24, false},
                                           SampleDepth{32, false}),
                         [](const ::testing::TestParamInfo<SampleDepth>& row) {
                           return "Bits" + std::to_string(row.param.bits) + (row.param.rle ? "Rle" : "");
                         });

// Any size makes a tile of that size whose digits, where they fit, lie
// inside it at the place the overview's grid gives them.
TEST(SampleTiles, AnySizeHoldsItsDigitsWhereTheyFit) {
  for (const int size : {1, 2, 14, 15, 16, 100, 241, 479}) {
    for (const auto& [bits, rle] : {std::pair{1, false}, std::pair{4, true}, std::pair{8, true},
                                    std::pair{16, false}, std::pair{24, false}}) {
      SampleOptions options;
      options.size = size;
      options.bits = bits;
      options.rle = rle;
      Bitmap picture;
      ASSERT_EQ(picture.decode(sample_tile_bytes(0, options)), DecodeStatus::Ok) << size << " px, " << bits;
      ASSERT_EQ(picture.width(), size);
      ASSERT_EQ(picture.height(), size);
      Image16 image(size, size);
      draw(image, picture, 0, 0);
      // The digits' cells are a fifteenth of the tile (at least a pixel), the
      // block 7 cells wide and 11 high, centred.
      const int cell = std::max(1, size / 15);
      std::set<std::uint16_t> colours;
      int ink_rows = 0;
      const std::uint16_t back = image.pixel(0, 0);
      for (std::int32_t y = 0; y < size; ++y) {
        bool ink = false;
        for (std::int32_t x = 0; x < size; ++x) {
          colours.insert(image.pixel(x, y));
          ink = ink || image.pixel(x, y) != back;
        }
        ink_rows += ink ? 1 : 0;
      }
      EXPECT_LE(colours.size(), 2u) << size << " px, " << bits << " bits";
      if (size >= 11) {
        EXPECT_EQ(ink_rows, 10 * cell) << size << " px, " << bits << " bits";
      }
    }
  }
}

}  // namespace
}  // namespace ti
