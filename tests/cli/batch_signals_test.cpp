// traitement-images-batch ended from outside: the exit status and message
// for each signal, and a file size limit that comes back as a write error;
// after each, every final name either as it was before the run or complete,
// no temporary anywhere, and the tiles untouched.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/files/paths.h"
#include "core/signal_scene.h"
#include "support/test_support.h"

namespace ti {
namespace {

using test::collect;
using test::Ending;
using test::kTiles;
using test::Op;
using test::op_name;
using test::Scene;
using test::signal_name;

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

// check stops too, at its next entry, with nothing printed of its report.
TEST(CommandLineCheck, ASignalEndsItWith128AndTheSignalAndItsMessage) {
  Scene scene;
  std::vector<std::string> args = {"check"};
  for (const std::string& entry : scene.entries()) args.push_back(entry);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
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
  }
}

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

}  // namespace
}  // namespace ti

#endif  // _WIN32
