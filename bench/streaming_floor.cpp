// The least the main job can do without whole images, with the CPUs it may
// use: read every tile of a folder of 24-bit tiles once (pread), reduce it to
// 5-6-5 into a band of its image's rows (a row of cells, the last with the
// margin below it) in a buffer each thread reuses, and write each band at
// its place in its image's file (pwrite), in the job's pieces. The bands are
// shared out among the threads as they come free. No header is checked, only
// the white strip right of the cells and the margin are filled, and each
// image is written straight under its name.
//   streaming_floor TILES_FOLDER SAVE_FOLDER
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/bmp/bmp_format.h"
#include "core/grid/fonctions_images.h"
#include "core/grid/grid.h"
#include "core/parallel/parallel.h"

namespace {

constexpr int kBands = ti::kTilesPerSide;
constexpr std::int32_t kLastBandRows = ti::kImageSide - (kBands - 1) * ti::kTileSide;
constexpr std::size_t kStride = ti::kImageSide;  // pixels a row: no padding at this width
constexpr std::size_t kPiece = 256u << 10;       // the job's writes
static_assert(ti::kImageSide % 2 == 0);

struct Tile {
  std::string path;
  ti::Placement at;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: streaming_floor TILES_FOLDER SAVE_FOLDER\n");
    return 2;
  }
  // The tiles of each band of each image, by their names.
  std::vector<Tile> bands[5][kBands];
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    std::int32_t X = 0, Z = 0;
    ti::extraire_coordonnees(entry.path().string(), X, Z);
    const std::int32_t q = ti::numero_image(X, Z);
    if (q < 1 || q > 4) continue;
    const ti::Placement at = ti::place_tile(q, X, Z);
    if (at.y < 0) continue;
    bands[q][at.y / ti::kTileSide].push_back({entry.path().string(), at});
  }

  ti::bmp::Headers h;
  h.width = ti::kImageSide;
  h.height = ti::kImageSide;
  h.bit_count = 16;
  h.compression = ti::Compression::BitFields;
  h.masks = std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F};
  h.pixel_bytes = kStride * 2 * ti::kImageSide;
  std::vector<std::uint8_t> header;
  ti::bmp::write_headers(header, h);
  int files[5] = {};
  for (int q = 1; q <= 4; ++q) {
    const std::string path = std::string(argv[2]) + "/image" + std::to_string(q) + ".bmp";
    files[q] = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (files[q] < 0 ||
        pwrite(files[q], header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
      return 1;
  }

  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    std::vector<std::uint16_t> band(kStride * kLastBandRows);
    std::vector<std::uint8_t> file;
    for (int task; (task = next++) < 4 * kBands;) {
      // Band by band across the four images, the bottom first, so that few
      // threads write into one file at once: the system lets one at a time.
      const int q = 1 + task % 4, b = kBands - 1 - task / 4;
      const std::int32_t top = b * ti::kTileSide, rows = b + 1 == kBands ? kLastBandRows : ti::kTileSide;
      // Row y of the image, y from the top, in a band held bottom row first.
      const auto row = [&](std::int64_t y) {
        return band.data() + static_cast<std::size_t>(top + rows - 1 - y) * kStride;
      };
      const std::int32_t cells_end = ti::kTilesPerSide * ti::kTileSide;
      for (std::int32_t y = top; y < top + rows; ++y) {
        if (y >= cells_end)
          std::fill(row(y), row(y) + kStride, std::uint16_t{0xFFFF});
        else
          std::fill(row(y) + cells_end, row(y) + kStride, std::uint16_t{0xFFFF});
      }
      for (const Tile& t : bands[q][b]) {
        const int fd = open(t.path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) {
          failed = true;
          continue;
        }
        file.resize(static_cast<std::size_t>(st.st_size));
        const bool read_all = pread(fd, file.data(), file.size(), 0) == static_cast<ssize_t>(file.size());
        close(fd);
        if (!read_all || file.size() < 54) {
          failed = true;
          continue;
        }
        std::uint32_t offset = 0;
        std::int32_t width = 0, height = 0;
        std::memcpy(&offset, file.data() + 10, 4);
        std::memcpy(&width, file.data() + 18, 4);
        std::memcpy(&height, file.data() + 22, 4);
        const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
        const auto shown = static_cast<std::int32_t>(std::min<std::int64_t>(height, top + rows - t.at.y));
        for (std::int32_t y = 0; y < shown; ++y) {
          // Rows are stored bottom first, in the tile as in the image.
          const std::uint8_t* p = file.data() + offset + static_cast<std::size_t>(height - 1 - y) * stride;
          std::uint16_t* out = row(t.at.y + y) + t.at.x;
          for (std::int32_t x = 0; x < width; ++x, p += 3)
            out[x] = static_cast<std::uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3);
        }
      }
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(band.data());
      const std::size_t size = kStride * 2 * static_cast<std::size_t>(rows);
      const std::uint64_t at =
          header.size() + static_cast<std::uint64_t>(ti::kImageSide - top - rows) * kStride * 2;
      for (std::size_t done = 0; done < size; done += kPiece) {
        const std::size_t n = std::min(kPiece, size - done);
        if (pwrite(files[q], bytes + done, n, static_cast<off_t>(at + done)) != static_cast<ssize_t>(n))
          failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 1; t < ti::usable_cpus(); ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  for (int q = 1; q <= 4; ++q) close(files[q]);
  return failed ? 1 : 0;
}
