// Runs ended from outside, each in a child process: SIGINT, SIGTERM and
// SIGHUP at several points of each job, a kill that cannot be caught at the
// same points, a file size limit, signals to the command line; and the save
// folder moved while the tiles are written, and names as long as the file
// system takes. After each: how the process ended and what it said, no
// temporary anywhere, the tiles untouched, and every final name either as it
// was before the run or complete.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/file_io.h"
#include "core/interrupt.h"
#include "core/mosaic.h"
#include "core/paths.h"
#include "core/sort.h"
#include "support/test_support.h"

namespace ti {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr std::uintmax_t kImageFileSize = 118456898;
constexpr int kTiles = 20;

enum class Op { Sort, Rename, Mosaic };

std::string op_name(Op op) { return op == Op::Mosaic ? "Mosaic" : op == Op::Sort ? "Sort" : "Rename"; }

std::uint16_t rgb565(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// How a child process ended and what it wrote.
struct Ending {
  bool exited = false;
  int code = -1;    // its exit status, when it exited
  int signal = 0;   // the signal that killed it, when one did
  std::string out;  // what it wrote on its pipe, or on its standard output and error
};

Ending ended(int status, std::string out) {
  Ending e;
  e.exited = WIFEXITED(status);
  e.code = e.exited ? WEXITSTATUS(status) : -1;
  e.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  e.out = std::move(out);
  return e;
}

std::string read_all(int fd) {
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// In the parent: what `child` wrote on the pipe `fds` until it ended, and
// how it ended.
Ending collect(pid_t child, const int (&fds)[2]) {
  close(fds[1]);
  std::string out = read_all(fds[0]);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return ended(status, std::move(out));
}

// Runs `body` in a child, which exits with the status `body` returns after
// writing `out` on the pipe.
Ending in_child(const std::function<int(std::string& out)>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    std::string out;
    const int code = body(out);
    if (write(fds[1], out.data(), out.size()) < 0) _exit(111);
    _exit(code);
  }
  return collect(child, fds);
}

// Runs traitement-images-batch with `args`, its standard output and error
// both on the pipe; `prepare` runs in the child just before the program.
Ending run_batch(const std::vector<std::string>& args, const std::function<void()>& prepare) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    std::vector<char*> argv{const_cast<char*>(TI_BATCH_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    prepare();
    execv(TI_BATCH_EXE, argv.data());
    _exit(112);
  }
  return collect(child, fds);
}

// A recording window that raises a signal at its `occurrence`-th call
// recorded as `call` ("step", "repaint Enregistrement...", ...).
class SignallingWindow : public test::RecordingWindow {
 public:
  std::string call;
  int occurrence = 0;
  std::function<void()> act;

  void set_status(const std::string& caption) override {
    RecordingWindow::set_status(caption);
    seen();
  }
  void repaint_status() override {
    RecordingWindow::repaint_status();
    seen();
  }
  void set_progress_max(int value) override {
    RecordingWindow::set_progress_max(value);
    seen();
  }
  void step_progress() override {
    RecordingWindow::step_progress();
    seen();
  }
  void show_message(const std::string& text) override {
    RecordingWindow::show_message(text);
    seen();
  }

 private:
  void seen() {
    if (calls.back() == call && ++count_ == occurrence && act) act();
  }
  int count_ = 0;
};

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

void run(Op op, const JobRequest& request, BatchWindow& w) {
  if (op == Op::Mosaic)
    run_mosaic(request, w);
  else
    run_sort({request, op == Op::Sort ? TargetName::Bare : TargetName::WithPosition}, w);
}

std::string signal_name(int s) {
  return s == SIGINT    ? "SIGINT"
         : s == SIGTERM ? "SIGTERM"
         : s == SIGHUP  ? "SIGHUP"
         : s == SIGKILL ? "SIGKILL"
                        : "?";
}

// ---------------------------------------------------------------------------
// A signal at a point of a run.

struct SignalCase {
  Op op;
  int signal;
  bool named_temporaries;
  std::string call;  // the point: the occurrence-th call of the window recorded as `call`
  int occurrence;
  std::string point;
  int complete;             // entries whose files are then complete (sorting)
  std::vector<int> images;  // images then complete (mosaic)
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << op_name(c.op) << " " << signal_name(c.signal) << " " << c.point;
}

class SignalDuringARun : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalDuringARun, StopsWithEveryNameOldOrCompleteAndNoTemporary) {
  const SignalCase& c = GetParam();
  Scene scene;
  scene.put_old_files(c.op);
  const Ending e = in_child([&](std::string& out) {
    install_interrupt_handlers();
    use_unnamed_temporaries(!c.named_temporaries);
    SignallingWindow w;
    JobRequest request;
    request.entries = scene.entries();
    request.save_folder = utf8_path(scene.save_path());
    test::tick(request, {2, 3});
    w.call = c.call;
    w.occurrence = c.occurrence;
    w.act = [&] { raise(c.signal); };
    try {
      run(c.op, request, w);
    } catch (const Interrupted& i) {
      out = i.what();
      return i.exit_status();
    } catch (const Error& error) {
      out = error.what();
      return 1;
    }
    out = "(no error)";
    return 0;
  });
  if (c.signal == SIGKILL) {
    EXPECT_EQ(e.signal, SIGKILL) << e.out;
  } else {
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.code, 128 + c.signal);
    EXPECT_EQ(e.out, "Interrupted (" + signal_name(c.signal) + ")");
  }
  scene.expect_old_or_complete(c.op, c.complete, c.images, scene.save_path());
}

std::vector<SignalCase> signal_cases() {
  struct Point {
    std::string call;
    int occurrence;
    std::string name;
    int complete;
    std::vector<int> images;
  };
  std::vector<SignalCase> cases;
  for (const Op op : {Op::Sort, Op::Rename, Op::Mosaic}) {
    const std::vector<Point> points =
        op == Op::Mosaic
            ? std::vector<Point>{{"max " + std::to_string(kTiles), 1, "BeforeTheFirstTile", 0, {}},
                                 {"step", 7, "AfterTile7", 0, {}},
                                 {"repaint Enregistrement...", 1, "AsTheImagesAreWritten", 0, {}},
                                 {"step", kTiles + 1, "AfterTheFirstImage", 0, {2}}}
            : std::vector<Point>{{"max " + std::to_string(kTiles), 1, "BeforeTheFirstTile", 0, {}},
                                 {"step", 1, "AfterTile1", 1, {}},
                                 {"step", 12, "AfterTile12", 12, {}}};
    for (const Point& p : points) {
      for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGKILL})
        cases.push_back({op, s, false, p.call, p.occurrence, p.name, p.complete, p.images});
      // Named temporaries are removed too; only a kill could leave one.
      cases.push_back({op, SIGTERM, true, p.call, p.occurrence, p.name + "Named", p.complete, p.images});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Points, SignalDuringARun, ::testing::ValuesIn(signal_cases()), [](const auto& row) {
  const SignalCase& c = row.param;
  return op_name(c.op) + signal_name(c.signal) + c.point;
});

// ---------------------------------------------------------------------------
// The command line: the exit status and message for each signal, and a file
// size limit that comes back as a write error.

class CommandLine : public ::testing::TestWithParam<Op> {};

TEST_P(CommandLine, ASignalEndsItWith128AndTheSignalAndItsMessage) {
  const Op op = GetParam();
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    Scene scene;
    const std::string command = op == Op::Mosaic ? "mosaic" : op == Op::Sort ? "sort" : "rename";
    std::vector<std::string> args = {command, "--save", utf8_path(scene.save_path()), "--quadrants", "23"};
    for (const std::string& entry : scene.entries()) args.push_back(entry);
    // The signal waits, blocked, until the program's handlers take it: it
    // stops before its first tile.
    const Ending e = run_batch(args, [s] {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, s);
      sigprocmask(SIG_BLOCK, &set, nullptr);
      raise(s);
    });
    EXPECT_TRUE(e.exited) << signal_name(s);
    EXPECT_EQ(e.code, 128 + s) << signal_name(s);
    EXPECT_EQ(e.out, "Interrupted (" + signal_name(s) + ")\n");
    scene.expect_old_or_complete(op, 0, {}, scene.save_path());
  }
}

TEST_P(CommandLine, AFileSizeLimitIsAWriteErrorThatLeavesNothingBehind) {
  const Op op = GetParam();
  Scene scene;
  scene.put_old_files(op);
  const std::string command = op == Op::Mosaic ? "mosaic" : op == Op::Sort ? "sort" : "rename";
  std::vector<std::string> args = {command, "--save", utf8_path(scene.save_path()), "--quadrants", "23"};
  for (const std::string& entry : scene.entries()) args.push_back(entry);
  // With the limit's signal at its default, which would kill the program;
  // the tiles are below the limit, the images far beyond it.
  const Ending e = run_batch(args, [] {
    signal(SIGXFSZ, SIG_DFL);
    const rlimit r{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &r);
  });
  if (op == Op::Mosaic) {
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.code, 1);
    // The command line names what failed before the message.
    EXPECT_EQ(e.out, utf8_path(scene.save_path()) + kPathSeparator + "image2.bmp: Stream write error\n");
    scene.expect_old_or_complete(op, 0, {}, scene.save_path());
  } else {
    EXPECT_EQ(e.code, 0) << e.out;
    scene.expect_old_or_complete(op, kTiles, {}, scene.save_path());
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, CommandLine, ::testing::Values(Op::Sort, Op::Rename, Op::Mosaic),
                         [](const auto& row) { return op_name(row.param); });

TEST(CommandLineLimit, ATileBeyondTheLimitEndsTheSortThere) {
  Scene scene;
  test::TempDir big;
  const std::string large = big.file(test::tile_name(40, 40, 'z'));
  test::write_file(large, test::solid_tile(100, 100, 1, 2, 3));  // 30 KB
  std::vector<std::string> args = {"sort", "--save", utf8_path(scene.save_path()), "--quadrants", "23"};
  const auto entries = scene.entries();
  args.insert(args.end(), entries.begin(), entries.begin() + 5);
  args.push_back(large);
  args.insert(args.end(), entries.begin() + 5, entries.end());
  const Ending e = run_batch(args, [] {
    signal(SIGXFSZ, SIG_DFL);
    const rlimit r{16384, 16384};
    setrlimit(RLIMIT_FSIZE, &r);
  });
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(e.out, large + ": Stream write error\n");
  scene.expect_old_or_complete(Op::Sort, 5, {}, scene.save_path());
}

// ---------------------------------------------------------------------------
// The save folder, or a quadrant folder, moved while the run writes into it:
// the run goes on where the folder now is, and leaves nothing elsewhere.

struct MoveCase {
  Op op;
  bool named_temporaries;
  bool quadrant_folder;  // image3 moved, rather than the save folder
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << op_name(c.op); }

class FolderMovedDuringARun : public ::testing::TestWithParam<MoveCase> {};

TEST_P(FolderMovedDuringARun, GoesOnWhereTheFolderIs) {
  const MoveCase& c = GetParam();
  Scene scene;
  scene.put_old_files(c.op);
  use_unnamed_temporaries(!c.named_temporaries);
  SignallingWindow w;
  JobRequest request;
  request.entries = scene.entries();
  request.save_folder = utf8_path(scene.save_path());
  test::tick(request, {2, 3});
  w.call = "step";
  w.occurrence = 5;
  w.act = [&] {
    if (c.quadrant_folder)
      fs::rename(scene.save_path() / "image3", scene.save_path() / "image3-moved");
    else
      fs::rename(scene.save_path(), scene.moved_path());
  };
  EXPECT_NO_THROW(run(c.op, request, w));
  use_unnamed_temporaries(true);
  EXPECT_EQ(w.calls.back(), c.op == Op::Mosaic ? "status Avancement" : "max 0");
  if (c.quadrant_folder) {
    // Every tile of quadrant 3 went into the folder where it now is.
    fs::rename(scene.save_path() / "image3-moved", scene.save_path() / "image3");
    scene.expect_old_or_complete(c.op, kTiles, {2, 3}, scene.save_path());
  } else {
    EXPECT_FALSE(fs::exists(scene.save_path()));
    scene.expect_old_or_complete(c.op, kTiles, {2, 3}, scene.moved_path());
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, FolderMovedDuringARun,
                         ::testing::Values(MoveCase{Op::Sort, false, false}, MoveCase{Op::Sort, true, false},
                                           MoveCase{Op::Rename, false, true},
                                           MoveCase{Op::Rename, true, true},
                                           MoveCase{Op::Mosaic, false, false},
                                           MoveCase{Op::Mosaic, true, false}),
                         [](const auto& row) {
                           const MoveCase& c = row.param;
                           return op_name(c.op) + (c.quadrant_folder ? "QuadrantFolder" : "SaveFolder") +
                                  (c.named_temporaries ? "Named" : "Unnamed");
                         });

// ---------------------------------------------------------------------------
// Names as long as the file system takes (255 bytes): written, under either
// kind of temporary; one byte more is the system's refusal, with nothing left.

TEST(LongNames, AsLongAsTheFileSystemTakesAreWritten) {
  for (const bool named : {false, true}) {
    use_unnamed_temporaries(!named);
    test::TempDir tiles, save;
    // The tile code, its letter, then anything up to the extension.
    const std::string code = test::tile_name(40, 40, 'q');
    const auto name_of = [&](std::size_t length) {
      const std::string stem = code.substr(0, code.size() - 4) + ".";
      return stem + std::string(length - stem.size() - 4, 'x') + ".bmp";
    };
    const Bytes tile = test::solid_tile(3, 3, 9, 9, 9);
    const std::string sorted = tiles.file(name_of(255)), renamed = tiles.file(name_of(249)),
                      too_long = tiles.file(name_of(250));
    for (const std::string& path : {sorted, renamed}) test::write_file(path, tile);
    test::RecordingWindow w;
    JobRequest request;
    request.save_folder = save.str();
    test::tick(request, {2});
    request.entries = {sorted};
    run_sort({request, TargetName::Bare}, w);
    EXPECT_EQ(test::read_file(save.file("image2/" + name_of(255))), tile);
    request.entries = {renamed};
    run_sort({request, TargetName::WithPosition}, w);
    EXPECT_EQ(test::read_file(save.file("image2/40_40_" + name_of(249))), tile);

    // The same name one byte longer: the system refuses it, and nothing is left.
    const std::string first = tiles.file(test::tile_name(41, 40, 'a'));
    test::write_file(first, tile);
    test::write_file(too_long, tile);
    request.entries = {first, too_long};
    const std::string target = save.file("image2/40_40_" + name_of(250));
    std::string message;
    try {
      run_sort({request, TargetName::WithPosition}, w);
    } catch (const Error& e) {
      message = e.what();
    }
    EXPECT_EQ(message, "Cannot create file \"" + target + "\". File name too long");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(save.path() / "image2"))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"40_40_" + name_of(249),
                                               "41_40_" + test::tile_name(41, 40, 'a'), name_of(255)}))
        << (named ? "named" : "unnamed") << " temporaries";
  }
  use_unnamed_temporaries(true);
}

// ---------------------------------------------------------------------------
// Runs killed at random moments while they replace earlier files, and two
// runs side by side: the temporaries a killed run left are removed by the
// next run into those folders, and a live run's are never touched.

// A run in a child process, collected when the test wants. The child tells
// the parent of a moment by writing a byte on its pipe, which closes when
// the child ends.
class ChildRun {
 public:
  explicit ChildRun(const std::function<int(int tell)>& body) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int code = 115;  // nothing of the test's own may run on in the child
      try {
        code = body(fds[1]);
      } catch (...) {
      }
      _exit(code);
    }
    close(fds[1]);
    from_child_ = fds[0];
  }
  ~ChildRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      end();
    }
    if (from_child_ >= 0) close(from_child_);
  }
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  pid_t pid() const { return pid_; }
  int from_child() const { return from_child_; }
  // Waits for the child's next byte; false when it ended without one.
  bool told() const {
    char c = 0;
    return from_child_ >= 0 && read(from_child_, &c, 1) == 1;
  }
  Ending end() {
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    return ended(status, {});
  }

 private:
  pid_t pid_ = -1;
  int from_child_ = -1;
};

void tell(int fd) {
  const char c = 1;
  if (write(fd, &c, 1) != 1) _exit(113);
}

// Goes on once the parent writes a byte, or closes its end.
void wait_to_be_told(int fd) {
  char c = 0;
  [[maybe_unused]] const ssize_t n = read(fd, &c, 1);
}

// The job over the scene's tiles into `quadrants`, in a child; `window`
// says when to tell the parent. 0 when it succeeds.
int child_job(Op op, const Scene& scene, bool named_temporaries, const std::vector<int>& quadrants,
              SignallingWindow& window) {
  use_unnamed_temporaries(!named_temporaries);
  JobRequest request;
  request.entries = scene.entries();
  request.save_folder = utf8_path(scene.save_path());
  for (const int q : quadrants) request.ticked[static_cast<std::size_t>(q)] = true;
  try {
    run(op, request, window);
  } catch (const Error&) {
    return 1;
  }
  return 0;
}

// Earlier versions, other than the run's, under every name the run writes;
// for sorting, put again only where a run replaced them, as rewriting a
// file is slow where freed blocks are discarded.
void put_earlier_versions(Op op, Scene& scene) {
  if (op == Op::Mosaic) {
    scene.put_old_files(op);
    return;
  }
  const Bytes earlier(40, 0xEE);
  for (int i = 0; i < kTiles; ++i) {
    const fs::path target = scene.target(op, i, scene.save_path());
    fs::create_directories(target.parent_path());
    if (!fs::exists(target) || test::read_file(utf8_path(target)) != earlier)
      test::write_file(utf8_path(target), earlier);
  }
}

std::vector<fs::path> written_folders(Op op, const Scene& scene) {
  if (op == Op::Mosaic) return {scene.save_path()};
  return {scene.save_path() / "image2", scene.save_path() / "image3"};
}

bool is_temporary_name(const std::string& name) { return name.starts_with(".ti-") && name.ends_with(".tmp"); }

// New names in folders, as the system reports them.
class NewNames {
 public:
  explicit NewNames(const std::vector<fs::path>& folders) : fd_(inotify_init1(IN_CLOEXEC)) {
    for (const fs::path& folder : folders) inotify_add_watch(fd_, folder.c_str(), IN_CREATE);
  }
  ~NewNames() { close(fd_); }
  NewNames(const NewNames&) = delete;
  NewNames& operator=(const NewNames&) = delete;

  // Waits until `count` temporaries have had a name, or until the pipe
  // `ended` closes; false then.
  bool wait_for_temporaries(int count, int ended) {
    alignas(inotify_event) char buf[4096];
    while (count > 0) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {ended, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (fds[1].revents != 0) return false;
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
        if (event->len > 0 && is_temporary_name(event->name)) --count;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return true;
  }

 private:
  int fd_;
};

struct ReplaceCase {
  Op op;
  bool named_temporaries;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) {
  *os << op_name(c.op) << (c.named_temporaries ? " named" : " unnamed");
}

std::string replace_case_name(const ::testing::TestParamInfo<ReplaceCase>& row) {
  return op_name(row.param.op) + (row.param.named_temporaries ? "Named" : "Unnamed");
}

const auto kReplaceCases = ::testing::Values(ReplaceCase{Op::Sort, false}, ReplaceCase{Op::Sort, true},
                                             ReplaceCase{Op::Mosaic, false}, ReplaceCase{Op::Mosaic, true});

class KilledWhileReplacing : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(KilledWhileReplacing, OneMoreRunLeavesNoTemporary) {
  const ReplaceCase& c = GetParam();
  Scene scene;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // One image, which replacing makes the file system write out at once; for
  // sorting, both quadrants. Each image, or each tile, has a temporary with
  // a name at some moment.
  const std::vector<int> quadrants = c.op == Op::Mosaic ? std::vector<int>{2} : std::vector<int>{2, 3};
  const int named_moments = c.op == Op::Mosaic ? 1 : kTiles;
  const int trials = c.op == Op::Mosaic ? 2 : 5;
  int killed = 0;
  for (int trial = 0; trial < trials; ++trial) {
    put_earlier_versions(c.op, scene);
    NewNames names(written_folders(c.op, scene));
    ChildRun child([&](int) {
      SignallingWindow w;
      return child_job(c.op, scene, c.named_temporaries, quadrants, w);
    });
    // Killed as one of the temporaries has its name, or a little later.
    const bool named = names.wait_for_temporaries(
        std::uniform_int_distribution<int>(1, named_moments)(random), child.from_child());
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::microseconds(std::uniform_int_distribution<>(0, 300)(random));
    while (named && std::chrono::steady_clock::now() < until) {
    }
    kill(child.pid(), SIGKILL);
    const Ending e = child.end();
    if (e.signal == SIGKILL) {
      ++killed;
    } else {
      EXPECT_TRUE(e.exited && e.code == 0) << "trial " << trial;
    }
  }
  EXPECT_GT(killed, 0);

  ChildRun last([&](int) {
    SignallingWindow w;
    return child_job(c.op, scene, c.named_temporaries, quadrants, w);
  });
  const Ending e = last.end();
  EXPECT_TRUE(e.exited && e.code == 0);
  scene.expect_old_or_complete(c.op, kTiles, quadrants, scene.save_path());
}

INSTANTIATE_TEST_SUITE_P(Jobs, KilledWhileReplacing, kReplaceCases, replace_case_name);

// Two runs of one job into the same folders, the second started while the
// first holds its temporaries, which the second's start must leave; both
// succeed, and what an earlier run left is gone.
class SideBySide : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(SideBySide, BothSucceedAndLeaveNoTemporary) {
  const ReplaceCase& c = GetParam();
  Scene scene;
  put_earlier_versions(c.op, scene);
  for (const fs::path& folder : written_folders(c.op, scene))
    for (const char* stale : {".ti-0123456789ab.tmp", ".ti-ffffffff0000.tmp"})
      test::write_file(utf8_path(folder / stale), Bytes(1000, 0x77));

  int go[2];
  ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
  // The first waits, with its temporaries, after the first image is in
  // place, or after a few tiles.
  ChildRun first([&](int told) {
    close(go[1]);
    SignallingWindow w;
    w.call = "step";
    w.occurrence = c.op == Op::Mosaic ? kTiles + 1 : 5;
    w.act = [&] {
      tell(told);
      wait_to_be_told(go[0]);
    };
    return child_job(c.op, scene, c.named_temporaries, {2, 3}, w);
  });
  close(go[0]);
  const bool first_waits = first.told();
  // The second tells once it holds the folders, then goes on.
  ChildRun second([&](int told) {
    close(go[1]);
    SignallingWindow w;
    w.call = "max " + std::to_string(kTiles);
    w.occurrence = 1;
    w.act = [&] { tell(told); };
    return child_job(c.op, scene, c.named_temporaries, {2, 3}, w);
  });
  const bool second_holds = second.told();
  close(go[1]);
  const Ending a = first.end(), b = second.end();
  EXPECT_TRUE(first_waits && second_holds);
  EXPECT_TRUE(a.exited && a.code == 0) << "the first run failed";
  EXPECT_TRUE(b.exited && b.code == 0) << "the second run failed";
  scene.expect_old_or_complete(c.op, kTiles, {2, 3}, scene.save_path());
}

// Replacing an image makes the file system write it out at once: the mosaic
// runs side by side with the temporaries that show.
INSTANTIATE_TEST_SUITE_P(Jobs, SideBySide,
                         ::testing::Values(ReplaceCase{Op::Sort, false}, ReplaceCase{Op::Sort, true},
                                           ReplaceCase{Op::Mosaic, true}),
                         replace_case_name);

}  // namespace
}  // namespace ti

#endif  // _WIN32
