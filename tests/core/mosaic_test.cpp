#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "core/bmp/picture_file.h"
#include "core/jobs/mosaic.h"
#include "core/jobs/sort.h"
#include "core/messages.h"
#include "core/mosaic_fixture.h"
#include "core/parallel/parallel.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::BmpFile;
using test::Bytes;
using Calls = std::vector<std::string>;

using test::kImageFileSize;
using test::rgb565;

// Pixel (x, y) of a written quadrant image, y from the top.
std::uint16_t pixel(const Bytes& file, int x, int y) { return test::quadrant_image_pixel(file, x, y); }

using Mosaic = test::MosaicTest;

TEST(PlaceTile, PutsEachCellOfEachQuadrantAtItsCorner) {
  const struct {
    std::int32_t q, X, Z;
    std::int64_t x, y;
  } cases[] = {
      {1, 0, 63, 0, 0},        {1, 31, 32, 7440, 7440}, {2, 32, 63, 0, 0},
      {2, 63, 32, 7440, 7440}, {3, 0, 31, 0, 0},        {3, 0, 0, 0, 7440},
      {4, 63, 0, 7440, 7440},  {4, 32, 31, 0, 0},       {2, 37, 45, 1200, 4320},
      {1, 0, 64, 0, -240},     {1, 5, 65, 1200, -480},  {2, 63, 33554431, 7440, 240LL * (63 - 33554431LL)},
  };
  for (const auto& c : cases) {
    const Placement p = place_tile(c.q, c.X, c.Z);
    EXPECT_EQ(p.x, c.x) << c.X << ", " << c.Z;
    EXPECT_EQ(p.y, c.y) << c.X << ", " << c.Z;
  }
}

TEST_F(Mosaic, ANormalRunReportsEachEntryAndEachImage) {
  add_tile(40, 40, test::solid_tile(10, 10, 1, 2, 3));
  add_tile(3, 3, test::solid_tile(10, 10, 1, 2, 3));
  add_tile(63, 63, test::solid_tile(10, 10, 1, 2, 3));
  test::tick(request, {2});
  bool image_there_during_message = false;
  window.on_message = [&] { image_there_during_message = written(2); };
  run_mosaic(request, window);
  EXPECT_EQ(window.calls, (Calls{"status Avancement", "max 3", "step", "step", "step", "max 0",
                                 "status Enregistrement...", "max 1", "repaint Enregistrement...", "step",
                                 "message Traitement Terminé", "max 0", "status Avancement"}));
  EXPECT_TRUE(image_there_during_message);
  EXPECT_EQ(image(2).size(), kImageFileSize);
  EXPECT_FALSE(written(1));
  EXPECT_FALSE(written(3));
  EXPECT_FALSE(written(4));
}

TEST_F(Mosaic, AnEmptyListWritesWhiteImages) {
  test::tick(request, {3});
  run_mosaic(request, window);
  EXPECT_EQ(window.calls, (Calls{"status Avancement", "max 0", "max 0", "status Enregistrement...", "max 1",
                                 "repaint Enregistrement...", "step", "message Traitement Terminé", "max 0",
                                 "status Avancement"}));
  const Bytes file = image(3);
  ASSERT_EQ(file.size(), kImageFileSize);
  EXPECT_EQ(file[66], 0xFF);
  EXPECT_EQ(std::memcmp(file.data() + 66, file.data() + 67, file.size() - 67), 0);
}

TEST_F(Mosaic, WithNoQuadrantTickedEveryEntryIsStillReadAndNothingWritten) {
  add_tile(40, 40, test::solid_tile(4, 4, 9, 9, 9));
  add_tile(3, 3, {});
  run_mosaic(request, window);
  EXPECT_EQ(window.calls,
            (Calls{"status Avancement", "max 2", "step", "step", "max 0", "status Enregistrement...",
                   "repaint Enregistrement...", "message Traitement Terminé", "max 0", "status Avancement"}));
  EXPECT_TRUE(std::filesystem::is_empty(save.path()));

  // A broken entry still ends the run.
  window.calls.clear();
  request.entries.push_back(tiles.file("not-a-tile.bmp"));
  test::write_file(request.entries.back(), test::solid_tile(2, 2, 0, 0, 0));
  EXPECT_EQ(run_failing(), "'$not-a-til' is not a valid integer value");
  EXPECT_EQ(window.calls, (Calls{"status Avancement", "max 3", "step", "step"}));
}

TEST_F(Mosaic, AFailureAtAnEntryEndsTheRunThereWithNothingWritten) {
  test::tick(request, {1, 4});
  add_tile(1, 40, test::solid_tile(4, 4, 9, 9, 9));
  add_tile(40, 1, test::solid_tile(4, 4, 9, 9, 9));
  const std::string missing = tiles.file(test::tile_name(2, 40));
  request.entries.push_back(missing);
  add_tile(40, 2, test::solid_tile(4, 4, 9, 9, 9));
  window.bar = ProgressModel(0, 10, 7);
  EXPECT_EQ(run_failing(),
            "Cannot open file \"" + missing + "\". " + test::reason(test::Reason::MissingFile));
  EXPECT_EQ(window.calls, (Calls{"status Avancement", "max 4", "step", "step"}));
  EXPECT_EQ(window.bar.maximum(), 4);
  EXPECT_EQ(window.status, "Avancement");
  EXPECT_TRUE(std::filesystem::is_empty(save.path()));
}

TEST_F(Mosaic, EachKindOfBrokenEntryEndsTheRunWithItsMessage) {
  test::write_file(tiles.file("nom.bmp"), test::solid_tile(2, 2, 1, 1, 1));
  test::write_file(tiles.file(test::tile_name(1, 1)),
                   Bytes{'B', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  test::write_file(tiles.file(test::tile_name(2, 2)), Bytes{'B', 'M', 0});
  test::write_file(tiles.file("bad-name-and-content.bmp"), Bytes{'x'});
  std::filesystem::create_directory(tiles.path() / test::tile_name(3, 3));
  const struct {
    std::string entry, message;
  } cases[] = {
      {tiles.file("nom.bmp"), "'$no' is not a valid integer value"},
      {tiles.file(test::tile_name(1, 1)), "Bitmap image is not valid"},
      {tiles.file(test::tile_name(2, 2)), "Stream read error"},
      // The file is loaded before its name is read.
      {tiles.file("bad-name-and-content.bmp"), "Stream read error"},
      {tiles.file(test::tile_name(3, 3)), "Cannot open file \"" + tiles.file(test::tile_name(3, 3)) + "\". " +
                                              test::reason(test::Reason::FolderAsFile)},
  };
  for (const auto& c : cases) {
    request.entries = {c.entry};
    EXPECT_EQ(run_failing(), c.message);
  }
  EXPECT_TRUE(std::filesystem::is_empty(save.path()));
}

TEST_F(Mosaic, TilesLandInTheirCellsOfAllFourImages) {
  test::tick(request, {1, 2, 3, 4});
  const std::uint16_t red = rgb565(255, 0, 0), green = rgb565(0, 255, 0), blue = rgb565(0, 0, 255);
  const std::uint16_t yellow = rgb565(255, 255, 0), cyan = rgb565(0, 255, 255), magenta = rgb565(255, 0, 255);
  add_tile(0, 63, test::solid_tile(300, 300, 255, 0, 0));  // reaches into its neighbours
  add_tile(1, 63, test::solid_tile(240, 240, 0, 255, 0));  // comes later: covers the reach
  add_tile(31, 32, test::solid_tile(240, 240, 0, 0, 255));
  add_tile(0, 64, test::solid_tile(240, 240, 255, 0, 255));  // above the image: no mark
  add_tile(32, 63, test::solid_tile(240, 240, 255, 255, 0));
  add_tile(37, 45, test::solid_tile(100, 100, 0, 255, 255));
  add_tile(40, 40, test::solid_tile(240, 240, 255, 0, 0));
  add_tile(40, 40, test::solid_tile(240, 240, 0, 0, 255));  // the later of the two shows
  BmpFile f565;                                             // copied bit for bit
  f565.width = 240;
  f565.height = 240;
  f565.bit_count = 16;
  f565.compression = 3;
  f565.masks = std::array<std::uint32_t, 4>{0xF800, 0x07E0, 0x001F, 0};
  const auto value565 = [](int x, int y) { return static_cast<std::uint32_t>((x * 263 + y * 65) & 0xFFFF); };
  f565.pixels = test::pack_rows(240, 240, 16, value565);
  add_tile(0, 0, f565.bytes());
  BmpFile f24;  // reduced to 5-6-5, with pure white and black corners
  f24.width = 240;
  f24.height = 240;
  const auto value24 = [](int x, int y) -> std::uint32_t {
    if (x == 0 && y == 0) return 0xFFFFFF;
    if (x == 239 && y == 239) return 0;
    return static_cast<std::uint32_t>(x) | static_cast<std::uint32_t>(y) << 8 |
           static_cast<std::uint32_t>(x + y) << 16;
  };
  f24.pixels = test::pack_rows(240, 240, 24, value24);
  add_tile(63, 0, f24.bytes());
  add_tile(5, 5, {});  // an empty picture draws nothing
  run_mosaic(request, window);

  Calls expected = {"status Avancement", "max 11"};
  expected.insert(expected.end(), 11, "step");
  for (const char* c :
       {"max 0", "status Enregistrement...", "max 1", "max 2", "max 3", "max 4", "repaint Enregistrement...",
        "step", "step", "step", "step", "message Traitement Terminé", "max 0", "status Avancement"})
    expected.push_back(c);
  EXPECT_EQ(window.calls, expected);

  const Bytes i1 = image(1), i2 = image(2), i3 = image(3), i4 = image(4);
  for (const Bytes* i : {&i1, &i2, &i3, &i4}) {
    ASSERT_EQ(i->size(), kImageFileSize);
    // The strips right and below stay white.
    for (int a = 0; a < 7696; ++a)
      for (int b = 7680; b < 7696; ++b) {
        ASSERT_EQ(pixel(*i, b, a), 0xFFFF) << b << ", " << a;
        ASSERT_EQ(pixel(*i, a, b), 0xFFFF) << a << ", " << b;
      }
  }
  EXPECT_EQ(pixel(i1, 0, 0), red);
  EXPECT_EQ(pixel(i1, 299, 299), red);
  EXPECT_EQ(pixel(i1, 10, 250), red);
  EXPECT_EQ(pixel(i1, 250, 10), green);
  EXPECT_EQ(pixel(i1, 479, 239), green);
  EXPECT_EQ(pixel(i1, 300, 300), 0xFFFF);
  EXPECT_EQ(pixel(i1, 480, 0), 0xFFFF);
  EXPECT_EQ(pixel(i1, 7440, 7440), blue);
  EXPECT_EQ(pixel(i1, 7679, 7679), blue);
  EXPECT_EQ(pixel(i1, 7439, 7440), 0xFFFF);
  for (std::size_t at = 66; at < i1.size(); at += 2)
    ASSERT_NE(i1[at] | i1[at + 1] << 8, magenta) << "the tile above the image left a mark";

  EXPECT_EQ(pixel(i2, 0, 0), yellow);
  EXPECT_EQ(pixel(i2, 239, 239), yellow);
  EXPECT_EQ(pixel(i2, 1200, 4320), cyan);
  EXPECT_EQ(pixel(i2, 1299, 4419), cyan);
  EXPECT_EQ(pixel(i2, 1300, 4320), 0xFFFF);
  EXPECT_EQ(pixel(i2, 1200, 4420), 0xFFFF);
  EXPECT_EQ(pixel(i2, 1920, 5520), blue);
  EXPECT_EQ(pixel(i2, 2159, 5759), blue);

  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 240; ++x) {
      ASSERT_EQ(pixel(i3, x, 7440 + y), value565(x, y)) << x << ", " << y;
      const std::uint32_t v = value24(x, y);
      ASSERT_EQ(pixel(i4, 7440 + x, 7440 + y), rgb565(v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF))
          << x << ", " << y;
    }
  EXPECT_EQ(pixel(i4, 7440, 7440), 0xFFFF);
  EXPECT_EQ(pixel(i4, 7679, 7679), 0x0000);
  EXPECT_EQ(pixel(i3, 1200, 6240), 0xFFFF);
  EXPECT_EQ(pixel(i3, 0, 7439), 0xFFFF);
}

// A long list whose tiles fall again and again on a few cells, some of them
// reaching into their neighbours, as the workers read and draw them side by
// side, after a large one: each pixel shows the last tile of the list that
// covers it. With a broken entry near the end, nothing is written at all.
TEST_F(Mosaic, TilesThatOverlapShowInListOrderWhateverTheWorkersDo) {
  test::tick(request, {1, 3});
  struct Placed {
    int quadrant, left, top, side;
    std::uint16_t colour;
  };
  // Names repeat in the list, each file holding the last tile written under it.
  std::vector<std::string> paths;
  std::map<std::string, Placed> placed;
  // First a tile slow to draw that covers all the others, so that any drawn
  // before it is done would be lost under it.
  BmpFile slow;
  slow.width = slow.height = 4000;
  slow.bit_count = 1;
  slow.palette = {ColourEntry{40, 80, 120, 0}, ColourEntry{0, 0, 0, 0}};
  slow.pixels = test::pack_rows(4000, 4000, 1, [](int, int) { return 0u; });
  paths.push_back(tiles.file(test::tile_name(0, 63, 'Z')));
  test::write_file(paths.back(), slow.bytes());
  request.entries.push_back(paths.back());
  placed[paths.back()] = {1, 0, 0, 4000, rgb565(120, 80, 40)};
  // Right after it, within the read-ahead's reach, tiles that nothing later covers.
  for (int column = 4; column < 8; ++column) {
    paths.push_back(tiles.file(test::tile_name(column, 63, 'Y')));
    test::write_file(paths.back(), test::solid_tile(240, 240, 0, 255, 0));
    request.entries.push_back(paths.back());
    placed[paths.back()] = {1, column * 240, 0, 240, rgb565(0, 255, 0)};
  }
  std::uint32_t seed = 5;
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int i = 0; i < 300; ++i) {
    const int column = static_cast<int>(next() % 3), row = static_cast<int>(next() % 2);
    const int side = next() % 3 == 0 ? 300 : 240;
    const bool top = next() % 2 == 0;
    const auto r = static_cast<std::uint8_t>(next()), g = static_cast<std::uint8_t>(next()),
               b = static_cast<std::uint8_t>(next());
    // Quadrant 1 from its top row down, quadrant 3 likewise.
    paths.push_back(add_tile(column, top ? 63 - row : 31 - row, test::solid_tile(side, side, r, g, b)));
    placed[paths.back()] = {top ? 1 : 3, column * 240, row * 240, side, rgb565(r, g, b)};
  }
  run_mosaic(request, window);
  const Bytes i1 = image(1), i3 = image(3);
  for (int y = 0; y < 560; y += 20)
    for (int x = 0; x < 2000; x += 20)
      for (const int q : {1, 3}) {
        std::uint16_t expected = 0xFFFF;
        for (const std::string& path : paths)
          if (const Placed& p = placed[path];
              p.quadrant == q && x >= p.left && x < p.left + p.side && y >= p.top && y < p.top + p.side)
            expected = p.colour;
        ASSERT_EQ(pixel(q == 1 ? i1 : i3, x, y), expected) << q << ": " << x << ", " << y;
      }

  request.entries.insert(request.entries.end() - 20, tiles.file("missing.bmp"));
  std::filesystem::remove_all(save.path() / "image1.bmp");
  std::filesystem::remove_all(save.path() / "image3.bmp");
  EXPECT_EQ(run_failing().rfind("Cannot open file", 0), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(save.path()));
}

// Windows replaces no file that is open for reading, as a tile is while a
// worker reads it, and keeps no count of a process's open files to read.
#ifndef _WIN32
// A window that also calls `on_step` at each step of the bar, on the run's
// thread, with the number of steps so far.
class SteppingWindow : public test::RecordingView {
 public:
  std::function<void(int steps)> on_step;
  void step_progress() override {
    RecordingView::step_progress();
    if (on_step) on_step(++steps_);
  }

 private:
  int steps_ = 0;
};

// A picture 24 bits deep whose file is longer than PictureFile reads whole,
// so that it is read a piece at a time and drawn at its turn; black.
Bytes piecewise_tile(std::int32_t width, std::int32_t height) {
  BmpFile tile;
  tile.width = width;
  tile.height = height;
  tile.pixels.assign(static_cast<std::size_t>((width * 3 + 3) / 4 * 4) * static_cast<std::size_t>(height), 0);
  return tile.bytes();
}

#ifdef __linux__
int open_descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Tiles that wait for their turn to be drawn from their files, as many as
// the work ahead has room for: it holds no more files open than its workers
// are reading, whatever the number of tiles waiting in it.
TEST_F(Mosaic, TilesWaitingToBeDrawnFromTheirFilesHoldNoFileOpen) {
  test::tick(request, {1});
  const Bytes large = piecewise_tile(1, (5 << 20) / 4);
  ASSERT_GT(large.size(), PictureFile::kWholeFileLimit);
  const std::string path = add_tile(0, 63, large);
  request.entries.insert(request.entries.end(), 199, path);
  SteppingWindow stepping;
  const int before = open_descriptors();
  int most = before;
  stepping.on_step = [&](int) { most = std::max(most, open_descriptors()); };
  run_mosaic(request, stepping);
  // Beside the files the workers are reading: the save folder's, and one to spare.
  EXPECT_LE(most - before, mosaic_workers() + 2);
  EXPECT_EQ(test::quadrant_image_pixel(save.file("image1.bmp"), 0, 100), 0x0000);
}
#endif

// A tile drawn from its file at its turn that changes meanwhile is drawn as
// it then is, and the tiles after it still cover it, wherever it reaches.
TEST_F(Mosaic, ALargeTileThatChangesBeforeItsTurnIsDrawnAsItThenIs) {
  test::tick(request, {1});
  const std::string small = add_tile(5, 40, test::solid_tile(240, 240, 0, 0, 255));
  request.entries.insert(request.entries.end(), 39, small);
  const std::string large = add_tile(0, 63, piecewise_tile(1, (5 << 20) / 4));
  add_tile(1, 63, test::solid_tile(240, 240, 255, 0, 0));  // beside the large one until it grows
  const std::string grown = tiles.file("grown.bmp");
  test::write_file(grown, piecewise_tile(241, 6000));
  SteppingWindow stepping;
  stepping.on_step = [&](int steps) {
    if (steps == 1) std::filesystem::rename(grown, large);
  };
  run_mosaic(request, stepping);
  const auto at = [&](int x, int y) { return test::quadrant_image_pixel(save.file("image1.bmp"), x, y); };
  EXPECT_EQ(at(0, 7000), 0xFFFF);
  EXPECT_EQ(at(100, 100), 0x0000);
  EXPECT_EQ(at(240, 100), rgb565(255, 0, 0));
  EXPECT_EQ(at(240, 300), 0x0000);
  EXPECT_EQ(at(241, 100), rgb565(255, 0, 0));
}
#endif

TEST_F(Mosaic, OnlyTheTickedImagesAreReplaced) {
  for (int q = 1; q <= 4; ++q)
    test::write_file(save.file("image" + std::to_string(q) + ".bmp"), Bytes{'o', 'l', 'd'});
  test::tick(request, {2});
  run_mosaic(request, window);
  EXPECT_EQ(image(2).size(), kImageFileSize);
  for (const int q : {1, 3, 4}) EXPECT_EQ(image(q), (Bytes{'o', 'l', 'd'}));
}

TEST_F(Mosaic, AnImageThatCannotBeWrittenLeavesTheLowerOnesWrittenAndTheHigherUntouched) {
  test::tick(request, {1, 3, 4});
  std::filesystem::create_directory(save.path() / "image3.bmp");
  test::write_file(save.file("image4.bmp"), Bytes{'o', 'l', 'd'});
  add_tile(0, 63, test::solid_tile(2, 2, 0, 0, 0));
  EXPECT_EQ(run_failing(), "Cannot create file \"" + save.file("image3.bmp") + "\". " +
                               test::reason(test::Reason::FolderAsFile));
  EXPECT_EQ(window.calls, (Calls{"status Avancement", "max 1", "step", "max 0", "status Enregistrement...",
                                 "max 1", "max 2", "max 3", "repaint Enregistrement...", "step"}));
  EXPECT_EQ(window.status, "Enregistrement...");
  const Bytes i1 = image(1);
  ASSERT_EQ(i1.size(), kImageFileSize);
  EXPECT_EQ(pixel(i1, 0, 0), 0x0000);
  EXPECT_EQ(image(4), (Bytes{'o', 'l', 'd'}));
  EXPECT_TRUE(std::filesystem::is_empty(save.path() / "image3.bmp"));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(save.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"image1.bmp", "image3.bmp", "image4.bmp"}));
}

TEST_F(Mosaic, TheSaveFolderIsTrimmed) {
  request.save_folder = "  " + save.str() + "\t ";
  test::tick(request, {4});
  run_mosaic(request, window);
  EXPECT_EQ(image(4).size(), kImageFileSize);
}

// Limits a child process's address space; Windows has no fork, and the
// shortage takes the same path there (the images' allocation fails).
#ifndef _WIN32
TEST_F(Mosaic, AShortageOfMemoryEndsTheRunBeforeAnyTileIsRead) {
#ifdef TI_UNDER_SANITIZER
  GTEST_SKIP() << "address space limits do not apply under a sanitizer";
#else
  test::tick(request, {1, 2, 3, 4});
  request.entries.push_back(tiles.file("missing.bmp"));
  const std::string m = test::in_child([&] {
    // Room for what the run keeps of the list, not for a band of an image.
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    const rlim_t held = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2u << 20);
    const rlimit r{held, held};
    setrlimit(RLIMIT_AS, &r);
    std::string result = run_failing();
    result += "|" + std::to_string(window.calls.size());
    return result;
  });
  EXPECT_EQ(m, "Out of system resources|1");
  EXPECT_TRUE(std::filesystem::is_empty(save.path()));
#endif
}
#endif

}  // namespace
}  // namespace ti
