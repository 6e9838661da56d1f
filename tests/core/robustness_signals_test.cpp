// Runs ended from outside, each in a child process: SIGINT, SIGTERM and
// SIGHUP at several points of each job, a kill that cannot be caught at the
// same points; and the save folder moved while the tiles are written, and
// names as long as the file system takes. After each: how the process ended and what it said, no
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

#include "core/files/file_io.h"
#include "core/files/paths.h"
#include "core/jobs/interrupt.h"
#include "core/jobs/mosaic.h"
#include "core/jobs/sort.h"
#include "core/signal_scene.h"
#include "support/test_support.h"

namespace ti {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::collect;
using test::ended;
using test::Ending;
using test::kTiles;
using test::Op;
using test::op_name;
using test::Scene;
using test::signal_name;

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

// A recording window that raises a signal at its `occurrence`-th call
// recorded as `call` ("step", "repaint Enregistrement...", ...).
class SignallingWindow : public test::RecordingView {
 public:
  std::string call;
  int occurrence = 0;
  std::function<void()> act;

  void set_status(const std::string& caption) override {
    RecordingView::set_status(caption);
    seen();
  }
  void repaint_status() override {
    RecordingView::repaint_status();
    seen();
  }
  void set_progress_max(int value) override {
    RecordingView::set_progress_max(value);
    seen();
  }
  void step_progress() override {
    RecordingView::step_progress();
    seen();
  }
  void show_message(const std::string& text) override {
    RecordingView::show_message(text);
    seen();
  }

 private:
  void seen() {
    if (calls.back() == call && ++count_ == occurrence && act) act();
  }
  int count_ = 0;
};

// The case's kind of temporaries for the whole test, in the children it
// forks too.
template <typename Case>
class WithTemporaries : public ::testing::TestWithParam<Case> {
 private:
  const test::TemporariesKind temporaries_{this->GetParam().named_temporaries};
};

void run(Op op, const JobRequest& request, JobView& w) {
  if (op == Op::Mosaic)
    run_mosaic(request, w);
  else
    run_sort({request, op == Op::Sort ? TargetName::Bare : TargetName::WithPosition}, w);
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

class SignalDuringARun : public WithTemporaries<SignalCase> {};

TEST_P(SignalDuringARun, StopsWithEveryNameOldOrCompleteAndNoTemporary) {
  const SignalCase& c = GetParam();
  Scene scene;
  scene.put_old_files(c.op);
  const Ending e = in_child([&](std::string& out) {
    install_interrupt_handlers();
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
// The save folder, or a quadrant folder, moved while the run writes into it:
// the run goes on where the folder now is, and leaves nothing elsewhere.

struct MoveCase {
  Op op;
  bool named_temporaries;
  bool quadrant_folder;  // image3 moved, rather than the save folder
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << op_name(c.op); }

class FolderMovedDuringARun : public WithTemporaries<MoveCase> {};

TEST_P(FolderMovedDuringARun, GoesOnWhereTheFolderIs) {
  const MoveCase& c = GetParam();
  Scene scene;
  scene.put_old_files(c.op);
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
    const test::TemporariesKind temporaries(named);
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
    test::RecordingView w;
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
int child_job(Op op, const Scene& scene, const std::vector<int>& quadrants, SignallingWindow& window) {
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

class KilledWhileReplacing : public WithTemporaries<ReplaceCase> {};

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
      return child_job(c.op, scene, quadrants, w);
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
    return child_job(c.op, scene, quadrants, w);
  });
  const Ending e = last.end();
  EXPECT_TRUE(e.exited && e.code == 0);
  scene.expect_old_or_complete(c.op, kTiles, quadrants, scene.save_path());
}

INSTANTIATE_TEST_SUITE_P(Jobs, KilledWhileReplacing, kReplaceCases, replace_case_name);

// Two runs of one job into the same folders, the second started while the
// first holds its temporaries, which the second's start must leave; both
// succeed, and what an earlier run left is gone.
class SideBySide : public WithTemporaries<ReplaceCase> {};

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
    return child_job(c.op, scene, {2, 3}, w);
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
    return child_job(c.op, scene, {2, 3}, w);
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
