#include "core/parallel/work_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ti {
namespace {

// Every entry taken in turn has its own result stored, and fails at its
// own turn, with any number of workers, none among them.
class WorkAheadWorkers : public ::testing::TestWithParam<int> {};

TEST_P(WorkAheadWorkers, EachEntryTakenInTurnHasItsResult) {
  constexpr int kCount = 1000;
  std::vector<int> results(kCount, -1);
  WorkAhead ahead(kCount, GetParam(), [&](int i) {
    results[static_cast<std::size_t>(i)] = i * 3;
    return i % 7 != 5;
  });
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(ahead.take(i), i % 7 != 5) << i;
    EXPECT_EQ(results[static_cast<std::size_t>(i)], i * 3) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, WorkAheadWorkers, ::testing::Values(0, 1, 2, 7),
                         [](const auto& row) { return std::to_string(row.param) + "Workers"; });

}  // namespace
}  // namespace ti
