// The least the main job could do with the CPUs it may use: read every tile
// of a folder of 24-bit tiles, reduce it to 5-6-5 into its place in one of
// four white quadrant images, and write the four images side by side. No
// header is checked and nothing is written beside its target first. The
// images are whole 16-bit files, written in pieces of the job's size.
//   parallel_floor TILES_FOLDER SAVE_FOLDER
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/bmp/image16.h"
#include "core/grid/fonctions_images.h"
#include "core/jobs/mosaic.h"
#include "core/parallel/parallel.h"

namespace {

constexpr std::size_t kPixels = std::size_t{ti::kImageSide} * ti::kImageSide;

void on_threads(int count, const auto& work) {
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t) threads.emplace_back(work, t);
  for (auto& t : threads) t.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: parallel_floor TILES_FOLDER SAVE_FOLDER\n");
    return 2;
  }
  std::vector<std::string> tiles;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
    tiles.push_back(entry.path().string());
  const int threads = ti::usable_cpus();

  // The rows of an image of kImageSide pixels have no padding.
  static_assert(ti::kImageSide % 2 == 0);
  // Each image its file: the headers, then the pixels, filled below.
  constexpr std::size_t kHeaderWords = ti::Image16::kHeaderSize / 2;
  std::unique_ptr<std::uint16_t[]> images[5];
  std::uint16_t* pixels[5] = {};
  const std::vector<std::uint8_t> headers = ti::image16_headers(ti::kImageSide, ti::kImageSide);
  for (int q = 1; q <= 4; ++q) {
    images[q].reset(new std::uint16_t[kHeaderWords + kPixels]);
    std::memcpy(images[q].get(), headers.data(), headers.size());
    pixels[q] = images[q].get() + kHeaderWords;
  }
  on_threads(threads, [&](int t) {
    for (int q = 1; q <= 4; ++q) {
      const std::size_t part = kPixels / static_cast<std::size_t>(threads);
      std::uint16_t* begin = pixels[q] + part * static_cast<std::size_t>(t);
      std::fill(begin, t + 1 == threads ? pixels[q] + kPixels : begin + part, std::uint16_t{0xFFFF});
    }
  });

  std::atomic<std::size_t> next{0};
  on_threads(threads, [&](int) {
    std::vector<char> file;
    for (std::size_t i; (i = next++) < tiles.size();) {
      std::ifstream in(tiles[i], std::ios::binary | std::ios::ate);
      file.resize(static_cast<std::size_t>(in.tellg()));
      in.seekg(0).read(file.data(), static_cast<std::streamsize>(file.size()));
      std::int32_t X = 0, Z = 0, width = 0, height = 0;
      std::uint32_t offset = 0;
      ti::extraire_coordonnees(tiles[i], X, Z);
      const std::int32_t q = ti::numero_image(X, Z);
      std::memcpy(&offset, file.data() + 10, 4);
      std::memcpy(&width, file.data() + 18, 4);
      std::memcpy(&height, file.data() + 22, 4);
      const ti::Placement at = ti::place_tile(q, X, Z);
      const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
      for (std::int32_t y = 0; y < height; ++y) {
        // Rows are stored bottom first, in the tile as in the image.
        const auto* p = reinterpret_cast<const std::uint8_t*>(file.data()) + offset +
                        static_cast<std::size_t>(height - 1 - y) * stride;
        std::uint16_t* out = pixels[q] +
                             static_cast<std::size_t>(ti::kImageSide - 1 - (at.y + y)) * ti::kImageSide +
                             static_cast<std::size_t>(at.x);
        for (std::int32_t x = 0; x < width; ++x, p += 3)
          out[x] = static_cast<std::uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3);
      }
    }
  });

  on_threads(std::min(threads, 4), [&](int t) {
    for (int q = 1 + t; q <= 4; q += std::min(threads, 4)) {
      std::ofstream out(std::string(argv[2]) + "/image" + std::to_string(q) + ".bmp", std::ios::binary);
      // In the job's pieces: the page cache takes blocks the size of each write.
      const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(images[q].get()),
                                               (kHeaderWords + kPixels) * 2);
      constexpr std::size_t piece = ti::Image16::kWritePiece;
      for (std::size_t done = 0; done < file.size(); done += piece)
        out.write(reinterpret_cast<const char*>(file.data() + done),
                  static_cast<std::streamsize>(std::min(piece, file.size() - done)));
    }
  });
  return 0;
}
