/*
 * Checks how the number of worker threads is bounded: by a cgroup CPU quota, by an override given
 * as text, and by the CPUs the process can use. The parsing tests pass in strings, and the cgroup
 * tests build a small hierarchy in a temporary directory, so their results don't depend on the
 * machine. The last two tests query the real machine and therefore check only bounds.
 */
#include "core/parallel/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace ti {
namespace {

struct CpuMaxCase {
  const char* line;
  // Empty when the line sets no usable limit.
  std::optional<int> cpus;
};

// The line as a C string, so that an empty one or a newline shows.
void PrintTo(const CpuMaxCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.line)); }

// The line as a case's name: "-5 100000" is Minus5_100000, a newline Newline.
std::string line_name(const ::testing::TestParamInfo<CpuMaxCase>& row) {
  const std::string line = row.param.line;
  // GoogleTest needs a non-empty, unique name of letters, digits and underscores for each case.
  if (line.empty()) return "Empty";
  std::string name;
  for (const char c : line)
    name += c == ' ' ? "_" : c == '-' ? "Minus" : c == '\n' ? "Newline" : std::string(1, c);
  return name;
}

class CpuMax : public ::testing::TestWithParam<CpuMaxCase> {};

// The quota is divided by the period that follows it: 150000 / 100000 is 1.5, so 2 CPUs, and 50000
// / 100000 is 0.5, so 1.
TEST_P(CpuMax, ReadsTheQuotaRoundedUp) { EXPECT_EQ(cpus_from_cpu_max(GetParam().line), GetParam().cpus); }

INSTANTIATE_TEST_SUITE_P(Lines, CpuMax,
                         ::testing::Values(CpuMaxCase{"max 100000", std::nullopt},
                                           CpuMaxCase{"200000 100000", 2}, CpuMaxCase{"150000 100000", 2},
                                           CpuMaxCase{"50000 100000", 1}, CpuMaxCase{"100000 100000\n", 1},
                                           CpuMaxCase{"", std::nullopt}, CpuMaxCase{"0 100000", std::nullopt},
                                           CpuMaxCase{"-5 100000", std::nullopt},
                                           CpuMaxCase{"200000", std::nullopt},
                                           CpuMaxCase{"2x0000 100000", std::nullopt},
                                           CpuMaxCase{"200000 100000 7", std::nullopt}),
                         line_name);

void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the text is on disk before a test
  // reads it. Writing to the same path again replaces the content.
  std::ofstream(path) << text;
}

TEST(CgroupLimit, TheTightestQuotaFromTheGroupUpToTheRootHolds) {
  test::TempDir dir;
  const auto root = dir.path() / "cgroup";
  write(dir.path() / "self", "0::/user.slice/job\n");
  write(root / "cpu.max", "max 100000\n");
  write(root / "user.slice" / "cpu.max", "300000 100000\n");
  write(root / "user.slice" / "job" / "cpu.max", "max 100000\n");
  // The job's own group and the root say max, so the 3 CPUs of user.slice, between them, decide.
  EXPECT_EQ(cgroup_cpu_limit(root.string(), (dir.path() / "self").string()), 3);

  // 1.2 CPUs round up to 2, now tighter than the parent's 3.
  write(root / "user.slice" / "job" / "cpu.max", "120000 100000\n");
  EXPECT_EQ(cgroup_cpu_limit(root.string(), (dir.path() / "self").string()), 2);
}

TEST(CgroupLimit, NoLimitWithoutAVersion2GroupOrQuota) {
  test::TempDir dir;
  const auto root = dir.path() / "cgroup";
  write(root / "cpu.max", "max 100000\n");
  // A version 1 line has a non-zero hierarchy number and names its controllers; version 2 lines
  // start with "0::".
  write(dir.path() / "v1", "12:cpu,cpuacct:/job\n");
  write(dir.path() / "v2", "0::/\n");
  EXPECT_EQ(cgroup_cpu_limit(root.string(), (dir.path() / "v1").string()), std::nullopt);
  EXPECT_EQ(cgroup_cpu_limit(root.string(), (dir.path() / "v2").string()), std::nullopt);
  // No file called none was written, so a missing group file also means no limit.
  EXPECT_EQ(cgroup_cpu_limit(root.string(), (dir.path() / "none").string()), std::nullopt);
}

TEST(ThreadsOverride, OnlyAWholeNumberFromOneUpCounts) {
  // Null is what getenv gives for an unset variable.
  EXPECT_EQ(threads_override(nullptr), std::nullopt);
  EXPECT_EQ(threads_override("3"), 3);
  EXPECT_EQ(threads_override("1"), 1);
  // The whole text must be a number: a leading space or a fraction is refused, and so is 100000,
  // as too large.
  for (const char* bad : {"", "0", "-2", "2.5", "two", " 4", "100000"})
    EXPECT_EQ(threads_override(bad), std::nullopt) << bad;
}

TEST(UsableCpus, AtLeastOne) { EXPECT_GE(usable_cpus(), 1); }

// Whatever the machine, no part of a job runs more threads than the
// process has CPUs, nor fewer than one where it works at all.
TEST(WorkerPolicy, NoPartOfAJobRunsMoreThreadsThanThereAreCpus) {
  const int cpus = usable_cpus();
  // With one CPU the two bounds meet, so both counts must be exactly 1.
  for (const int workers : {read_ahead_workers(), overview_workers()}) {
    EXPECT_GE(workers, 1);
    EXPECT_LE(workers, cpus);
  }
}

}  // namespace
}  // namespace ti
