// Tiles whose headers ask for far more than their bytes, and a legal tile
// of hundreds of megabytes, through the jobs: sorted, each is written as
// ever (an RLE tile as its own bytes, the plain tile as the same file);
// drawn, each shows in its image exactly the part of it that lands there.
// What they cost in memory and time is measured by bench/memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/crafted_tiles.h"
#include "core/files/paths.h"
#include "core/jobs/mosaic.h"
#include "core/jobs/sort.h"
#include "support/test_support.h"

namespace ti {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

std::uint16_t rgb565(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// Whether two files hold the same bytes, read a piece at a time.
bool same_files(const fs::path& a, const fs::path& b) {
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  std::vector<char> piece_a(1 << 20), piece_b(1 << 20);
  while (in_a && in_b) {
    in_a.read(piece_a.data(), static_cast<std::streamsize>(piece_a.size()));
    in_b.read(piece_b.data(), static_cast<std::streamsize>(piece_b.size()));
    if (in_a.gcount() != in_b.gcount() ||
        !std::equal(piece_a.begin(), piece_a.begin() + in_a.gcount(), piece_b.begin()))
      return false;
  }
  return in_a.eof() && in_b.eof();
}

struct LargeTile {
  std::string name;
  // Writes the tile and returns the colour it must give pixel (x, y) of
  // image 1, y from the top, when it lies at (0, 0) there.
  std::function<std::function<std::uint16_t(int x, int y)>(const std::string& path)> make;
};

void PrintTo(const LargeTile& t, std::ostream* os) { *os << t.name; }

std::function<std::function<std::uint16_t(int, int)>(const std::string&)> rle(int bits, std::int32_t side,
                                                                              std::size_t size) {
  return [=](const std::string& path) {
    const Bytes file = crafted::inflating_rle(bits, side, side, size);
    test::write_file(path, file);
    auto indices = std::make_shared<Bytes>(crafted::rle_indices(file, side - kImageSide, kImageSide));
    const int top = (1 << bits) - 1;
    return std::function<std::uint16_t(int, int)>([indices, top](int x, int y) {
      const unsigned g = (*indices)[static_cast<std::size_t>((kImageSide - 1 - y) * kImageSide + x)] * 255u /
                         static_cast<unsigned>(top);
      return rgb565(g, g, g);
    });
  };
}

class LargeTiles : public ::testing::TestWithParam<LargeTile> {};

TEST_P(LargeTiles, SortedAsTheirOwnFileAndDrawnWhereTheyLand) {
  test::TempDir tiles, save;
  const std::string path = tiles.file(test::tile_name(0, 63));  // quadrant 1, at (0, 0)
  const auto colour = GetParam().make(path);

  JobRequest request;
  test::RecordingView window;
  request.entries = {path};
  request.save_folder = save.str();
  test::tick(request, {1});
  run_sort({request, TargetName::Bare}, window);
  EXPECT_TRUE(same_files(fs_path(path), save.path() / "image1" / test::tile_name(0, 63)));

  run_mosaic(request, window);
  std::ifstream image(save.path() / "image1.bmp", std::ios::binary);
  image.seekg(66);
  std::vector<std::uint8_t> row(kImageSide * 2);
  int wrong = 0;
  for (int stored = 0; stored < kImageSide && wrong < 10; ++stored) {
    ASSERT_TRUE(image.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size())));
    const int y = kImageSide - 1 - stored;
    for (int x = 0; x < kImageSide && wrong < 10; ++x) {
      const auto got = static_cast<std::uint16_t>(row[2 * static_cast<std::size_t>(x)] |
                                                  row[2 * static_cast<std::size_t>(x) + 1] << 8);
      const std::uint16_t want = colour(x, y);
      if (got != want) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << got << ", not " << want;
        ++wrong;
      }
    }
  }
  EXPECT_EQ(window.calls.back(), "status Avancement");
}

const LargeTile kLargeTiles[] = {
    {"Rle8Of32768InOneMegabyte", rle(8, 32768, 1 << 20)},
    {"Rle4Of32768InOneMegabyte", rle(4, 32768, 1 << 20)},
    {"Rle8Of65535InFiveMegabytes", rle(8, 65535, 5 << 20)},
    {"Plain24Of8000",
     [](const std::string& path) {
       crafted::write_plain_tile(path, 8000, 8000);
       return std::function<std::uint16_t(int, int)>([](int x, int y) {
         const crafted::Colour c = crafted::plain_colour(x, y);
         return rgb565(c.red, c.green, c.blue);
       });
     }},
};

INSTANTIATE_TEST_SUITE_P(Crafted, LargeTiles, ::testing::ValuesIn(kLargeTiles),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace ti
