// The tiles of a folder listed by quadrant, by the tile rules themselves:
// writes OUT/quadrant1.list to OUT/quadrant4.list, one path a line, for the
// copy floor of bench/run.
//   quadrant_lists TILES_FOLDER OUT_FOLDER
#include <cstdio>
#include <fstream>
#include <string>

#include "core/files/paths.h"
#include "core/grid/fonctions_images.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quadrant_lists TILES_FOLDER OUT_FOLDER\n");
    return 2;
  }
  std::ofstream lists[5];
  for (int q = 1; q <= 4; ++q)
    lists[q].open(std::string(argv[2]) + "/quadrant" + std::to_string(q) + ".list");
  int unread = 0;
  ti::scan_bmp_entries(argv[1], [&](const std::string& entry) {
    std::int32_t X = 0, Z = 0;
    try {
      ti::extraire_coordonnees(entry, X, Z);
    } catch (const std::exception&) {
      ++unread;
      return;
    }
    if (const std::int32_t q = ti::numero_image(X, Z); q >= 1 && q <= 4) lists[q] << entry << '\n';
  });
  if (unread > 0) std::fprintf(stderr, "quadrant_lists: %d names give no X and Z\n", unread);
  return unread > 0 ? 1 : 0;
}
