// traitement-images-batch ended from outside: the exit status and message
// for each signal, and a file size limit that comes back as a write error;
// after each, every final name either as it was before the run or complete,
// no temporary anywhere, and the tiles untouched.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <functional>
#include <string>
#include <vector>

#include "core/files/paths.h"
#include "core/messages.h"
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

// For run_batch: the signal `s` raised and held, blocked, until the
// program's handlers take it, so that the program stops before its first
// entry.
std::function<void()> raised_before_the_start(int s) {
  return [s] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    raise(s);
  };
}

// For run_batch: no file may grow past `bytes`, the limit's signal at its
// default, which would kill the program.
std::function<void()> file_size_limit(rlim_t bytes) {
  return [bytes] {
    signal(SIGXFSZ, SIG_DFL);
    const rlimit r{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &r);
  };
}

// The job's command line for the scene's save folder and quadrants 2 and 3.
std::vector<std::string> job_command(Op op, const Scene& scene, const std::vector<std::string>& entries) {
  std::vector<std::string> args = {op == Op::Mosaic ? "mosaic"
                                   : op == Op::Sort ? "sort"
                                                    : "rename",
                                   "--save", utf8_path(scene.save_path()), "--quadrants", "23"};
  args.insert(args.end(), entries.begin(), entries.end());
  return args;
}

void expect_interrupted(const Ending& e, int s) {
  EXPECT_TRUE(e.exited) << signal_name(s);
  EXPECT_EQ(e.code, 128 + s) << signal_name(s);
  EXPECT_EQ(e.out, "Interrupted (" + signal_name(s) + ")\n");
}

// ---------------------------------------------------------------------------
// The command line: the exit status and message for each signal, and a file
// size limit that comes back as a write error.

class CommandLine : public ::testing::TestWithParam<Op> {};

TEST_P(CommandLine, ASignalEndsItWith128AndTheSignalAndItsMessage) {
  const Op op = GetParam();
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    Scene scene;
    const Ending e = run_batch(job_command(op, scene, scene.entries()), raised_before_the_start(s));
    expect_interrupted(e, s);
    scene.expect_old_or_complete(op, 0, {}, scene.save_path());
  }
}

TEST_P(CommandLine, AFileSizeLimitIsAWriteErrorThatLeavesNothingBehind) {
  const Op op = GetParam();
  Scene scene;
  scene.put_old_files(op);
  // The tiles are below the limit, the images far beyond it.
  const Ending e = run_batch(job_command(op, scene, scene.entries()), file_size_limit(4096));
  if (op == Op::Mosaic) {
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.code, 1);
    // The command line names what failed before the message.
    EXPECT_EQ(e.out, utf8_path(scene.save_path()) + kPathSeparator + "image2.bmp: Stream write error\n" +
                         "traitement-images-batch: " + system_reason(EFBIG) + "\n");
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
  for (const int s : {SIGINT, SIGTERM, SIGHUP})
    expect_interrupted(run_batch(args, raised_before_the_start(s)), s);
}

TEST(CommandLineLimit, ATileBeyondTheLimitEndsTheSortThere) {
  Scene scene;
  test::TempDir big;
  const std::string large = big.file(test::tile_name(40, 40, 'z'));
  test::write_file(large, test::solid_tile(100, 100, 1, 2, 3));  // 30 KB
  std::vector<std::string> entries = scene.entries();
  entries.insert(entries.begin() + 5, large);
  const Ending e = run_batch(job_command(Op::Sort, scene, entries), file_size_limit(16384));
  EXPECT_EQ(e.code, 1);
  const std::string target = utf8_path(scene.save_path() / "image2" / test::tile_name(40, 40, 'z'));
  EXPECT_EQ(e.out, target + ": Stream write error\ntraitement-images-batch: " + system_reason(EFBIG) + "\n");
  scene.expect_old_or_complete(Op::Sort, 5, {}, scene.save_path());
}

}  // namespace
}  // namespace ti

#endif  // _WIN32
