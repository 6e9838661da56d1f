// Writes the fuzzers' seed corpus from the test fixtures: a tile of every
// kind the loader takes, sample tiles of every depth, and the tile paths the
// tile rules are tested with.
//   ti_fuzz_seeds DIR   fills DIR/bmp and DIR/tile_rules afresh
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files/paths.h"
#include "core/fixture_tiles.h"
#include "core/jobs/sample_tiles.h"
#include "support/test_support.h"

namespace {

using ti::test::Bytes;
namespace fs = std::filesystem;

// Goes through utf8_path because write_file takes its path as text, while the callers build theirs
// as fs::path.
void write(const fs::path& file, const Bytes& bytes) { ti::test::write_file(ti::utf8_path(file), bytes); }

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Each seed becomes one .bmp file named after its fixture, so two fixtures of the same name would
// leave only the later one.
void bmp_seeds(const fs::path& dir) {
  for (const auto& fx : ti::test::tiles_of_every_kind()) write(dir / (fx.name + ".bmp"), fx.bytes);
  for (const auto& [name, bytes] : ti::test::tiles_at_the_edges()) write(dir / (name + ".bmp"), bytes);

  for (const int bits : {1, 4, 8, 16, 24, 32}) {
    for (const bool rle : {false, true}) {
      // RLE exists only for 4 and 8 bits, so the two loops give eight samples: six plain and two
      // RLE.
      if (rle && bits != 4 && bits != 8) continue;
      ti::SampleOptions options;
      // Nine pixels make most rows need padding to a multiple of four bytes: at 24 bits 27 bytes
      // become 28, at 8 bits 9 become 12. Only the 32-bit row, 36 bytes, needs none.
      options.size = 9;
      options.bits = bits;
      options.rle = rle;
      write(dir / ("sample" + std::to_string(bits) + (rle ? "rle" : "") + ".bmp"),
            ti::sample_tile_bytes(3, options));
    }
  }

  // A header claiming far more than its few bytes of RLE hold.
  ti::test::BmpFile bomb;
  // 60000 x 60000 is 3,600,000,000 pixels, more than a signed 32-bit count holds.
  bomb.width = 60000;
  bomb.height = 60000;
  bomb.bit_count = 8;
  bomb.compression = 1;
  bomb.palette = ti::test::grey_palette(2);
  bomb.pixels = {255, 1, 0, 2, 255, 255, 0, 0, 0, 1};
  write(dir / "rle-bomb.bmp", bomb.bytes());
  write(dir / "empty.bmp", {});
}

// Every seed follows the layout check_tile_rules reads: one byte for the separator, then the path,
// whose first eight bytes also serve as a position.
void tile_rule_seeds(const fs::path& dir) {
  const std::vector<std::string> names = {
      "12A18C215t.bmp",
      "12a18c215t.bmp",
      "12A18C215T.BMP",
      "12A18C215t",
      "12A18C215t.old.bmp",
      "12A18C2150.bmp",
      "000000000012A18C215t.bmp",
      "F4240t.bmp",
      "F423Ft.bmp",
      "FFFFFFFFFFFFFFFFt.bmp",
      "FFFFFFFFFFFE7960t.bmp",
      "12A18B6DAt.bmp",
      "462D3E640FFFFt.bmp",
      "462D3E6410000t.bmp",
      "2BDC545D6B4B87t.bmp",
      "12A18C6B0t.bmp",
      "10000000000000000t.bmp",
      "12A18C215 t.bmp",
      "0x12A18C215t.bmp",
      " 12A18C215t.bmp",
      "t.bmp",
      ".bmp",
      "",
      "12A18C215\xC3\xA9.bmp",
      "12A18C215\xE2\x82\xAC.bmp",
      "12A18C215\xF0\x9F\x97\xBA.bmp",
      "12A18C215\xB0.bmp",
      "12A18C215\xE9.bmp",
      "12A18C215\xE2\x82.bmp",
      ti::test::tile_name(0, 63),
      ti::test::tile_name(31, 32),
      ti::test::tile_name(32, 63),
      ti::test::tile_name(63, 0),
      ti::test::tile_name(0, 0),
      ti::test::tile_name(63, 33554431),
  };
  const std::vector<std::string> folders = {"",
                                            "D:\\tiles\\set3\\",
                                            "D:\\tiles.old\\set3\\",
                                            "D:\\12A18C215t.set\\",
                                            "/home/jean.dupont/tiles/",
                                            "D:/tiles/",
                                            "  C:\\ \t"};
  // One counter serves both loops: 7 folders times 35 names give path0 to path244, and the
  // positions go on from position245.
  int n = 0;
  for (const std::string& folder : folders)
    for (const std::string& name : names) {
      // The separator byte follows the folder's own style, so that its folders are split off; a
      // folder without a backslash, the empty one included, gets 0 for "/".
      const bool backslash = folder.find('\\') != std::string::npos;
      Bytes seed{static_cast<std::uint8_t>(backslash ? 1 : 0)};
      const Bytes path = text(folder + name);
      seed.insert(seed.end(), path.begin(), path.end());
      write(dir / ("path" + std::to_string(n++)), seed);
    }

  // numero_image at the quadrants' borders, ahead of a path.
  const std::pair<std::int32_t, std::int32_t> borders[] = {
      {0, 32},  {31, 63}, {32, 32}, {0, 0},   {31, 31},  {32, 0},
      {63, 31}, {64, 0},  {-1, 40}, {10, -5}, {40, 100}, {INT32_MIN, INT32_MAX}};
  for (const auto& [X, Z] : borders) {
    // The eight position bytes are also the start of the path. The backslash that opens the text
    // after them, with separator byte 1, ends them as a folder, so the tile name still reads.
    Bytes seed{1};
    for (const std::int32_t v : {X, Z}) ti::put32(seed, static_cast<std::uint32_t>(v));
    const Bytes path = text("\\12A18C215t.bmp");
    seed.insert(seed.end(), path.begin(), path.end());
    write(dir / ("position" + std::to_string(n++)), seed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ti_fuzz_seeds DIR\n");
    return 2;
  }
  try {
    const fs::path root = ti::fs_path(argv[1]);
    for (const char* target : {"bmp", "tile_rules"}) {
      // Only the two target folders are emptied, so anything else in DIR stays. A folder that does
      // not exist yet is no error for remove_all, and create_directories makes DIR itself when
      // needed.
      fs::remove_all(root / target);
      fs::create_directories(root / target);
    }
    bmp_seeds(root / "bmp");
    tile_rule_seeds(root / "tile_rules");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ti_fuzz_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
