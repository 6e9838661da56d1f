#pragma once
// What the tests of runs ended from outside share, in the core's tests and
// the command line's: tiles in quadrants 2 and 3, earlier files under some
// of the names a run writes, and the check that every final name is either
// as it was before the run or complete, with no temporary anywhere; and
// child processes, how they ended and what they wrote.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files/paths.h"
#include "core/jobs/mosaic.h"
#include "support/test_support.h"

namespace ti::test {

namespace fs = std::filesystem;

constexpr std::uintmax_t kImageFileSize = 118456898;
constexpr int kTiles = 20;

enum class Op { Sort, Rename, Mosaic };

inline std::string op_name(Op op) { return op == Op::Mosaic ? "Mosaic" : op == Op::Sort ? "Sort" : "Rename"; }
inline void PrintTo(Op op, std::ostream* os) { *os << op_name(op); }

inline std::uint16_t rgb565(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// How a child process ended and what it wrote.
struct Ending {
  bool exited = false;
  int code = -1;    // its exit status, when it exited
  int signal = 0;   // the signal that killed it, when one did
  std::string out;  // what it wrote on its pipe, or on its standard output and error
};

inline Ending ended(int status, std::string out) {
  Ending e;
  e.exited = WIFEXITED(status);
  e.code = e.exited ? WEXITSTATUS(status) : -1;
  e.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  e.out = std::move(out);
  return e;
}

inline std::string read_all(int fd) {
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// In the parent: what `child` wrote on the pipe `fds` until it ended, and
// how it ended.
inline Ending collect(pid_t child, const int (&fds)[2]) {
  close(fds[1]);
  std::string out = read_all(fds[0]);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return ended(status, std::move(out));
}

// Tiles in quadrants 2 and 3, each of its own size and colour; in the save
// folder, earlier files under some of the names the run writes.
class Scene {
 public:
  Scene() {
    fs::create_directory(save_path());
    for (int i = 0; i < kTiles; ++i) {
      const int X = i % 2 == 0 ? 32 + i : i, Z = i % 2 == 0 ? 40 : 10;
      const std::string name = test::tile_name(X, Z, static_cast<char>('a' + i));
      tiles_.push_back(
          {tiles.file(name), name, X, Z, colour(i), test::solid_tile(5 + i % 3, 4, colour(i), 40, 200)});
      test::write_file(tiles_.back().path, tiles_.back().bytes);
    }
    tiles_before_ = test::snapshot(tiles.path());
  }

  static std::uint8_t colour(int i) { return static_cast<std::uint8_t>(10 + 11 * i); }

  fs::path save_path() const { return outer.path() / "save"; }
  fs::path moved_path() const { return outer.path() / "moved"; }

  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& t : tiles_) out.push_back(t.path);
    return out;
  }

  fs::path target(Op op, int i, const fs::path& save) const {
    const Tile& t = tiles_[static_cast<std::size_t>(i)];
    const std::string folder = t.X >= 32 ? "image2" : "image3";
    const std::string prefix = op == Op::Rename ? std::to_string(t.X) + "_" + std::to_string(t.Z) + "_" : "";
    return save / folder / (prefix + t.name);
  }

  // Earlier images, or earlier files for every third tile.
  void put_old_files(Op op) {
    old_put_ = true;
    if (op == Op::Mosaic) {
      for (const char* image : {"image2.bmp", "image3.bmp"})
        test::write_file(utf8_path(save_path() / image), Bytes(300, 0x0D));
      return;
    }
    fs::create_directories(save_path() / "image2");
    fs::create_directories(save_path() / "image3");
    for (int i = 0; i < kTiles; i += 3) test::write_file(utf8_path(target(op, i, save_path())), old_bytes(i));
  }

  static Bytes old_bytes(int i) {
    return Bytes(static_cast<std::size_t>(50 + i), static_cast<std::uint8_t>(i));
  }

  // What the save folder (wherever it now is) must hold: the targets of the
  // first `complete` entries written, the others as they were; for the
  // mosaic, the images of `images` written, the others as they were.
  // Nothing else, no temporary, and the tiles untouched.
  void expect_old_or_complete(Op op, int complete, const std::vector<int>& images,
                              const fs::path& save) const {
    std::vector<std::string> expected;
    if (op == Op::Mosaic) {
      for (const int q : {2, 3}) {
        const fs::path image = save / ("image" + std::to_string(q) + ".bmp");
        if (std::find(images.begin(), images.end(), q) == images.end()) {
          if (old_put_) {
            EXPECT_EQ(test::read_file(utf8_path(image)), Bytes(300, 0x0D)) << image << " changed";
            expected.push_back(image.filename().string());
          }
          continue;
        }
        expected.push_back(image.filename().string());
        ASSERT_EQ(fs::file_size(image), kImageFileSize) << image;
        for (int i = 0; i < kTiles; ++i) {
          const Tile& t = tiles_[static_cast<std::size_t>(i)];
          if ((t.X >= 32) != (q == 2)) continue;
          const Placement at = place_tile(q, t.X, t.Z);
          EXPECT_EQ(pixel(image, static_cast<int>(at.x), static_cast<int>(at.y)), rgb565(t.colour, 40, 200))
              << image << " tile " << i;
        }
      }
    } else {
      expected = {"image2/", "image3/"};
      for (int i = 0; i < kTiles; ++i) {
        const fs::path target = this->target(op, i, save);
        const bool had_old = i % 3 == 0 && old_put_;
        if (i < complete) {
          EXPECT_EQ(test::read_file(utf8_path(target)), tiles_[static_cast<std::size_t>(i)].bytes) << target;
        } else if (had_old) {
          EXPECT_EQ(test::read_file(utf8_path(target)), old_bytes(i)) << target << " changed";
        } else {
          EXPECT_FALSE(fs::exists(target)) << target << " written";
        }
        if (i < complete || had_old) expected.push_back(fs::relative(target, save).generic_string());
      }
    }
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(save))
      names.push_back(fs::relative(e.path(), save).generic_string() + (e.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << "other files in the save folder, or a temporary left";
    EXPECT_EQ(test::snapshot(tiles.path()), tiles_before_) << "the tiles changed";
  }

  bool old_put_ = false;
  test::TempDir tiles, outer;

 private:
  struct Tile {
    std::string path, name;
    int X, Z;
    std::uint8_t colour;
    Bytes bytes;
  };

  static std::uint16_t pixel(const fs::path& file, int x, int y) {
    return test::quadrant_image_pixel(utf8_path(file), x, y);
  }

  std::vector<Tile> tiles_;
  std::vector<std::pair<std::string, Bytes>> tiles_before_;
};

inline std::string signal_name(int s) {
  return s == SIGINT    ? "SIGINT"
         : s == SIGTERM ? "SIGTERM"
         : s == SIGHUP  ? "SIGHUP"
         : s == SIGKILL ? "SIGKILL"
                        : "?";
}

}  // namespace ti::test

#endif  // _WIN32
