// The stepping rules every progress bar of the program follows.
#include "core/jobs/progress.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ti {
namespace {

// One call on the model: "max N", "min N", "step N" (the step's size) or "step".
struct Call {
  // Each kind stands for one method of ProgressModel, and the value is its argument. Step takes
  // none, so kStep carries an unused 0.
  enum Kind { Maximum, Minimum, StepSize, Step } kind;
  int value = 0;
};
Call max_to(int n) { return {Call::Maximum, n}; }
Call min_to(int n) { return {Call::Minimum, n}; }
Call step_of(int n) { return {Call::StepSize, n}; }
const Call kStep{Call::Step, 0};

// The expected values describe the bar after the whole list of calls; the states in between are
// not checked, so a case that cares about one ends its list there.
struct ProgressCase {
  std::string name;
  ProgressModel start;
  std::vector<Call> calls;
  int minimum, maximum, position;
  std::int64_t filled;  // of a width of 100
  bool shows;           // anything at all: a terminal draws no bar otherwise
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

class Progress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, FollowsTheCalls) {
  const ProgressCase& c = GetParam();
  // A copy, because the starting models below are constants shared by many cases.
  ProgressModel bar = c.start;
  for (const Call& call : c.calls) {
    // The calls are replayed in the order written, which matters: a minimum set first can move the
    // maximum and the position that later calls start from.
    switch (call.kind) {
      case Call::Maximum: bar.set_maximum(call.value); break;
      case Call::Minimum: bar.set_minimum(call.value); break;
      case Call::StepSize: bar.set_step(call.value); break;
      case Call::Step: bar.step_it(); break;
    }
  }
  EXPECT_EQ(bar.minimum(), c.minimum);
  EXPECT_EQ(bar.maximum(), c.maximum);
  EXPECT_EQ(bar.position(), c.position);
  // The filled part is measured from the minimum, not from zero: at 8 in a range of 5 to 10 it is
  // 3 of 5, so 60 of 100.
  EXPECT_EQ(bar.filled(100), c.filled);
  // This is false in exactly the cases whose range ends empty, with minimum and maximum equal. A
  // bar at position 0 of a real range still shows.
  EXPECT_EQ(bar.shows_anything(), c.shows);
}

const ProgressModel kFresh;               // 0 to 100, at 0, steps of 1
// With an empty range a step has nowhere to go and the position stays 0; the bar becomes useful
// once set_maximum gives it a range.
const ProgressModel kEmpty(0, 0, 0);      // as the terminal's bar starts
const ProgressModel kLeftOver(0, 10, 7);  // a run that failed at its 8th entry

// A step that would leave the range puts the bar back at its minimum. With a maximum of 2, three
// steps give 1, 2, 0. With a range of 2 to 7 and steps of 3, the position goes 2, 5 and then, as 8
// is too far, 2. Steps of -4 from 7 give 3 and then 0. Moving a limit clamps instead: a minimum of
// 12 on a range of 0 to 10 lifts the maximum and the position to 12. The last case spans 2^32 - 1,
// more than an int can hold, so the fill must be worked out in a wider type.
INSTANTIATE_TEST_SUITE_P(
    Rules, Progress,
    ::testing::Values(
        ProgressCase{"AFreshBar", kFresh, {}, 0, 100, 0, 0, true},
        ProgressCase{"APhaseOfFourUnitsHalfDone", kFresh, {max_to(4), kStep, kStep}, 0, 4, 2, 50, true},
        ProgressCase{"APhaseDone", kFresh, {max_to(3), kStep, kStep, kStep}, 0, 3, 3, 100, true},
        ProgressCase{
            "MaximumZeroEndsThePhaseEmpty", kFresh, {max_to(3), kStep, max_to(0)}, 0, 0, 0, 0, false},
        ProgressCase{"AStepOnAPhaseOfNoUnitsStaysEmpty", kFresh, {max_to(0), kStep}, 0, 0, 0, 0, false},
        ProgressCase{
            "AStepPastTheMaximumStartsOver", kFresh, {max_to(2), kStep, kStep, kStep}, 0, 2, 0, 0, true},
        ProgressCase{
            "AndGoesOnFromThere", kFresh, {max_to(2), kStep, kStep, kStep, kStep}, 0, 2, 1, 50, true},
        ProgressCase{"LoweringTheMaximumPullsThePositionDown",
                     kFresh,
                     {max_to(10), kStep, kStep, kStep, kStep, kStep, max_to(2)},
                     0,
                     2,
                     2,
                     100,
                     true},
        ProgressCase{
            "RaisingTheMaximumKeepsThePosition", kFresh, {max_to(2), kStep, max_to(4)}, 0, 4, 1, 25, true},
        ProgressCase{
            "ANewPhaseStepsOnFromALeftOverPosition", kLeftOver, {max_to(9), kStep}, 0, 9, 8, 88, true},
        ProgressCase{
            "ALeftOverPositionPastTheNewMaximumIsClamped", kLeftOver, {max_to(3)}, 0, 3, 3, 100, true},
        ProgressCase{"AndItsFirstStepStartsOver", kLeftOver, {max_to(3), kStep}, 0, 3, 0, 0, true},
        ProgressCase{
            "TheMaximumCannotGoBelowTheMinimum", kFresh, {max_to(3), kStep, max_to(-5)}, 0, 0, 0, 0, false},
        ProgressCase{
            "ARaisedMinimumRaisesTheMaximumAndThePosition", kLeftOver, {min_to(12)}, 12, 12, 12, 0, false},
        ProgressCase{
            "ARaisedMinimumKeepsAPositionAboveIt", kLeftOver, {min_to(5), kStep}, 5, 10, 8, 60, true},
        ProgressCase{"ALargerStepPastTheMaximumStartsOverAtTheMinimum",
                     kFresh,
                     {min_to(2), max_to(7), step_of(3), kStep, kStep},
                     2,
                     7,
                     2,
                     0,
                     true},
        ProgressCase{"ANegativeStepBelowTheMinimumStartsOverAtTheMinimum",
                     kLeftOver,
                     {step_of(-4), kStep, kStep},
                     0,
                     10,
                     0,
                     0,
                     true},
        ProgressCase{"TheTerminalsBarStartsEmpty", kEmpty, {kStep}, 0, 0, 0, 0, false},
        ProgressCase{"TheTerminalsBarsFirstPhase", kEmpty, {max_to(8), kStep, kStep}, 0, 8, 2, 25, true},
        ProgressCase{"AStartBeyondTheRangeIsClamped", ProgressModel(0, 5, 9), {}, 0, 5, 5, 100, true},
        ProgressCase{"TheFullRangeOfInt",
                     ProgressModel(-2147483647 - 1, 2147483647, 0),
                     {kStep},
                     -2147483647 - 1,
                     2147483647,
                     1,
                     50,
                     true}),
    [](const auto& test) { return test.param.name; });

TEST(ProgressFilled, IsRoundedDownAndNothingForNoWidth) {
  // One third of 697 is 232.33, so rounding down gives 232; rounding down also keeps an unfinished
  // bar from looking full.
  const ProgressModel third(0, 3, 1);
  EXPECT_EQ(third.filled(100), 33);
  EXPECT_EQ(third.filled(697), 232);
  EXPECT_EQ(third.filled(0), 0);
  // A negative width gives 0 and not a negative length, so a caller with no room left need not
  // check first.
  EXPECT_EQ(third.filled(-5), 0);
}

}  // namespace
}  // namespace ti
