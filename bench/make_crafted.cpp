// Writes the tiles whose cost bench/memory measures, one folder each, every
// tile named for column 0, row 63 (the top-left cell of image 1, where the
// whole image lies under a tile this large):
//   make_crafted DIR [--large]
//   DIR/rle8-32768   an RLE8 file of 1 MiB declaring 32768 x 32768
//   DIR/rle4-32768   the same at RLE4
//   DIR/rle8-65535   an RLE8 file of 5 MiB declaring 65535 x 65535
//   DIR/plain-8000   a 24-bit tile of 8000 x 8000 (192 MB)
//   DIR/small-240    a 24-bit tile of 240 x 240, for the jobs' own floor
// and with --large
//   DIR/plain-16000  a 24-bit tile of 16000 x 16000 (768 MB)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/crafted_tiles.h"

namespace {

namespace fs = std::filesystem;

// Column 0, row 63: the tile code "123456" followed by its index 4032, in hexadecimal.
const std::string kName = [] {
  char name[32];
  std::snprintf(name, sizeof name, "%llXt.bmp", std::stoll("1234564032"));
  return std::string(name);
}();

fs::path folder(const fs::path& dir, const char* name) {
  fs::create_directories(dir / name);
  return dir / name / kName;
}

void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const bool large = argc == 3 && std::string(argv[2]) == "--large";
  if (argc != 2 && !large) {
    std::fprintf(stderr, "usage: make_crafted DIR [--large]\n");
    return 2;
  }
  const fs::path dir = argv[1];
  write(folder(dir, "rle8-32768"), ti::crafted::inflating_rle(8, 32768, 32768, 1 << 20));
  write(folder(dir, "rle4-32768"), ti::crafted::inflating_rle(4, 32768, 32768, 1 << 20));
  write(folder(dir, "rle8-65535"), ti::crafted::inflating_rle(8, 65535, 65535, 5 << 20));
  ti::crafted::write_plain_tile(folder(dir, "plain-8000").string(), 8000, 8000);
  ti::crafted::write_plain_tile(folder(dir, "small-240").string(), 240, 240);
  if (large) ti::crafted::write_plain_tile(folder(dir, "plain-16000").string(), 16000, 16000);
  return 0;
}
