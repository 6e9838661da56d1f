// The commands run in-process, as main() runs them, on what the command
// line cannot hand over but a list or a caller can.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/messages.h"
#include "support/test_support.h"
#include "tools/commands.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using ti::test::Bytes;

// Runs whole commands through run() on names that no file can bear, and checks that they fail with
// invalid_name_reason(). run_captured gathers the exit code and both output streams; the streams
// belong to the whole process, so captures must not overlap. The bad names given to the tile
// commands begin with the name of a tile that exists, so a command that cut the name short would
// find a good tile and succeed.
struct Captured {
  int code;
  std::string out, err;
};

Captured run_captured(const std::vector<std::string>& args) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int code = run(args);
  std::fflush(stdout);
  Captured r{code, ::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
  return r;
}

struct InvalidNameCase {
  std::string name;
  std::string bad;  // what stands after the tile's own name
};
void PrintTo(const InvalidNameCase& c, std::ostream* os) { *os << c.name; }

class ANameThatCanBeNoFile : public ::testing::TestWithParam<InvalidNameCase> {};

// Each command ends with its failure, never at the name's first bytes.
TEST_P(ANameThatCanBeNoFile, EndsEachCommandWithItsFailure) {
  ti::test::TempDir base;
  const std::string tile = base.file(ti::test::tile_name(0, 0));
  ti::test::write_file(tile, ti::test::solid_tile(2, 2, 1, 2, 3));
  const std::string bad = tile + GetParam().bad;
  for (const std::string command : {"mosaic", "sort", "rename", "check"}) {
    const std::string save = base.make_folder("save-" + command);
    std::vector<std::string> args = {command};
    // check takes no --save, yet its folder is made and looked at below like the others, and must
    // stay empty.
    if (command != "check") args.insert(args.end(), {"--save", save, "--quadrants", "3"});
    args.push_back(bad);
    const Captured r = run_captured(args);
    EXPECT_EQ(r.code, 1) << command << ": " << r.err;
    // check tells of a bad tile in its report on standard output; the other commands print the
    // failure on standard error.
    EXPECT_NE((command == "check" ? r.out : r.err).find(ti::invalid_name_reason()), std::string::npos)
        << command << ": " << r.out << r.err;
    for (const auto& [name, bytes] : ti::test::snapshot(ti::fs_path(save)))
      EXPECT_EQ(name.back(), '/') << command << " wrote " << name;
  }
  const Captured sample = run_captured({"sample", base.file("made") + GetParam().bad});
  EXPECT_EQ(sample.code, 1) << sample.err;
  EXPECT_NE(sample.err.find(ti::invalid_name_reason()), std::string::npos) << sample.err;
}

std::vector<InvalidNameCase> invalid_names() {
  // Built with a count, since a string made from a literal would end at the NUL and lose it.
  std::vector<InvalidNameCase> cases = {{"ANulInIt", std::string(1, '\0') + ti::test::tile_name(1, 1)}};
#ifdef _WIN32
  cases.push_back({"NotUtf8", "\xFF.bmp"});
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Commands, ANameThatCanBeNoFile, ::testing::ValuesIn(invalid_names()),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace cli
