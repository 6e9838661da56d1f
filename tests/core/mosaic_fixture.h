#pragma once
// What the mosaic's tests share: a list of tiles written into a folder of
// their own, a save folder, and the window the run reports to.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/jobs/mosaic.h"
#include "core/messages.h"
#include "support/test_support.h"

namespace ti::test {

inline constexpr std::size_t kImageFileSize = 118456898;

inline std::uint16_t rgb565(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

class MosaicTest : public ::testing::Test {
 protected:
  void SetUp() override { request.save_folder = save.str(); }

  std::string add_tile(std::int32_t X, std::int32_t Z, const Bytes& bytes) {
    const std::string path = tiles.file(tile_name(X, Z, static_cast<char>('a' + next_++ % 26)));
    write_file(path, bytes);
    request.entries.push_back(path);
    return path;
  }
  Bytes image(int q) const { return read_file(save.file("image" + std::to_string(q) + ".bmp")); }
  bool written(int q) const {
    return std::filesystem::exists(save.path() / ("image" + std::to_string(q) + ".bmp"));
  }
  std::string run_failing() {
    try {
      run_mosaic(request, window);
    } catch (const Error& e) {
      return e.what();
    }
    return "(no error)";
  }

  TempDir tiles, save;
  JobRequest request;
  RecordingView window;
  int next_ = 0;
};

}  // namespace ti::test
