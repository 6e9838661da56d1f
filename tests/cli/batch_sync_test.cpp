// --sync, as the system sees it: the program's calls traced by strace, each
// file flushed before it has its name, its folder after it has, and both
// before "Traitement Terminé"; without --sync, nothing is flushed.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/paths.h"
#include "support/test_support.h"

namespace ti {
namespace {

namespace fs = std::filesystem;

// The calls that flush, give a file its name, and print the closing line,
// in the order the program made them.
struct Call {
  enum Kind { Flush, Named, Closing } kind;
  std::string path;  // what was flushed, or the name given
};

// Runs the program under strace; nothing when strace cannot trace it here.
std::optional<std::vector<Call>> traced(const test::TempDir& base, const std::vector<std::string>& args) {
  const std::string trace = base.file("trace");
  std::vector<std::string> command = {
      "strace",    "-f",  "-qq", "-y",
      "-o",        trace, "-e",  "trace=fsync,fdatasync,linkat,renameat,renameat2,write",
      TI_BATCH_EXE};
  command.insert(command.end(), args.begin(), args.end());
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (std::string& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    dup2(open("/dev/null", O_WRONLY), 1);
    execvp("strace", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(fs_path(trace))) return std::nullopt;
  const test::Bytes bytes = test::read_file(trace);
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::vector<Call> calls;
  for (std::string line; std::getline(lines, line);) {
    // "PID call(arguments" and what it gave, the PID padded with blanks to
    // five columns; a call that another ended is on two lines, its
    // arguments on the first.
    const std::size_t space = line.find(' '), paren = line.find('(');
    if (space == std::string::npos || paren == std::string::npos || paren < space) continue;
    const std::size_t called = line.find_first_not_of(" ", space);
    const std::string call = line.substr(called, paren - called);
    if (call == "fsync" || call == "fdatasync") {
      // fsync(11</tmp/s/image2/#10969462>(deleted))
      const std::size_t open = line.find('<', paren), close = line.find('>', open);
      calls.push_back({Call::Flush, line.substr(open + 1, close - open - 1)});
    } else if (call == "linkat" || call == "renameat" || call == "renameat2") {
      // linkat(AT_FDCWD<...>, "/proc/self/fd/11", 5</tmp/s/image2>, "3B9AD4B5t.bmp", ...)
      // renameat(5</tmp/s/image2>, ".ti-0123456789ab.tmp", 5</tmp/s/image2>, "3B9AD4B5t.bmp")
      const std::size_t to = line.rfind(">, \"");
      const std::size_t folder = line.rfind('<', to), quote = line.find('"', to + 4);
      const std::string name = line.substr(to + 4, quote - to - 4);
      if (!name.starts_with(".ti-"))
        calls.push_back({Call::Named, line.substr(folder + 1, to - folder - 1) + "/" + name});
    } else if (call == "write" && line.compare(paren, 3, "(1<") == 0 &&
               line.find("\"Traitement Termin") != std::string::npos) {
      calls.push_back({Call::Closing, ""});
    }
  }
  return calls;
}

// Whether each name given was flushed before it was given, and its folder
// after it and before the closing line; `names` gets the names given.
std::string out_of_order(const std::vector<Call>& calls, std::vector<std::string>& names) {
  bool file_flushed = false;
  std::set<std::string> folders_due;
  for (const Call& c : calls) {
    if (c.kind == Call::Flush) {
      if (fs::is_directory(fs_path(c.path)))
        folders_due.erase(c.path);
      else
        file_flushed = true;
    } else if (c.kind == Call::Named) {
      if (!file_flushed) return c.path + " named before it was flushed";
      names.push_back(c.path);
      folders_due.insert(fs::path(c.path).parent_path().string());
      file_flushed = false;
    } else if (!folders_due.empty()) {
      return "the folder " + *folders_due.begin() + " not flushed before the closing line";
    } else {
      return names.empty() ? "no name given" : "";
    }
  }
  return "no closing line";
}

std::size_t flushes(const std::vector<Call>& calls) {
  std::size_t n = 0;
  for (const Call& c : calls) n += c.kind == Call::Flush;
  return n;
}

TEST(BatchCommand, SyncFlushesEachFileBeforeItsNameAndItsFolderBeforeTheClosingLine) {
  test::TempDir base;
  const std::string tiles = base.make_folder("tiles"), save = base.make_folder("save");
  for (const auto& [X, Z] : {std::pair{0, 0}, {1, 0}, {40, 40}})
    test::write_file(tiles + "/" + test::tile_name(X, Z), test::solid_tile(4, 4, 1, 2, 3));
  const std::string overview = base.file("overview.bmp");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"sort", "--save", save, "--scan", tiles},
        {"rename", "--save", save, "--scan", tiles},
        {"mosaic", "--save", save, "--quadrants", "3", "--overview", overview, "--scan", tiles}}) {
    const auto empty_save = [&] {
      fs::remove_all(fs_path(save));
      fs::remove(fs_path(overview));
      fs::create_directory(fs_path(save));
    };
    empty_save();
    const auto without = traced(base, args);
    if (!without) GTEST_SKIP() << "strace cannot trace the program here";
    EXPECT_EQ(flushes(*without), 0u) << args[0];

    // New names, then names taken from files of other bytes.
    empty_save();
    for (int round = 0; round < 2; ++round) {
      std::vector<std::string> with = args;
      with.insert(with.begin() + 1, "--sync");
      if (round == 1) {
        for (const auto& e : fs::recursive_directory_iterator(fs_path(save)))
          if (e.is_regular_file()) test::write_file(utf8_path(e.path()), test::Bytes{'o', 'l', 'd'});
        if (fs::exists(fs_path(overview))) test::write_file(overview, test::Bytes{'o', 'l', 'd'});
      }
      std::vector<std::string> names;
      const auto calls = traced(base, with);
      ASSERT_TRUE(calls) << args[0] << " --sync failed under strace, round " << round;
      EXPECT_EQ(out_of_order(*calls, names), "") << args[0] << ", round " << round;
      EXPECT_EQ(names.size(), args[0] == "mosaic" ? 2u : 3u) << args[0];
    }
  }
}

}  // namespace
}  // namespace ti

#endif  // _WIN32
