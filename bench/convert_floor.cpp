// The least work the main job's conversion could do: 4096 tiles of 240 x 240
// 24-bit pixels reduced to 5-6-5 into four fresh quadrant images, one thread,
// nothing read and nothing written.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

int main() {
  constexpr int kSide = 7696, kTile = 240, kTiles = 4096;
  std::vector<std::uint8_t> tile(kTile * kTile * 3);
  for (std::size_t i = 0; i < tile.size(); ++i) tile[i] = static_cast<std::uint8_t>(i * 131);
  std::unique_ptr<std::uint16_t[]> images[4];
  for (auto& image : images) image.reset(new std::uint16_t[static_cast<std::size_t>(kSide) * kSide]);
  for (int t = 0; t < kTiles; ++t) {
    std::uint16_t* image = images[t / 1024].get();
    const int cell = t % 1024;
    for (int y = 0; y < kTile; ++y) {
      std::uint16_t* out =
          image + static_cast<std::size_t>(cell / 32 * kTile + y) * kSide + cell % 32 * kTile;
      const std::uint8_t* p = tile.data() + static_cast<std::size_t>(y) * kTile * 3;
      for (int x = 0; x < kTile; ++x, p += 3)
        out[x] = static_cast<std::uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3);
    }
  }
  std::uint32_t sum = 0;
  for (auto& image : images) sum += image[static_cast<std::size_t>(kSide) * 100 + 100];
  std::printf("%u\n", sum);
}
