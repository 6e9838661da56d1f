/*
 * Checks that ReadAhead loads numbered entries on worker threads and hands them to one reader in
 * index order. Each test supplies a loader, a size for an entry by its index and a size for a
 * loaded slot, then calls take() with rising indices. The cases cover a loader's errors, the byte
 * budget, and runs with no workers or no entries.
 */
#include "core/parallel/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace ti {
namespace {

// The index starts at -1 so that a slot no loader has filled cannot pass for entry 0.
struct Slot {
  int index = -1;
  std::size_t bytes = 0;
};

TEST(ReadAhead, HandsOverEveryEntryInOrder) {
  for (const int workers : {1, 2, 6}) {
    ReadAhead<Slot> ahead(
        500, workers, 1 << 20,
        [](int i, Slot& s) {
          s.index = i;
          s.bytes = 100;
        },
        [](int) { return std::size_t{100}; }, [](const Slot& s) { return s.bytes; });
    for (int i = 0; i < 500; ++i) ASSERT_EQ(ahead.take(i).index, i) << workers;
  }
}

TEST(ReadAhead, AnEntrysErrorIsRaisedAtItsTurnAndNotBefore) {
  ReadAhead<Slot> ahead(
      50, 4, 1 << 20,
      [](int i, Slot& s) {
        // With four workers, entry 7 may fail while earlier ones are still being taken, so its
        // error has to wait. Entry 9 is never taken, and its error must not come out in place of
        // 7's.
        if (i == 7 || i == 9) throw std::runtime_error("entry " + std::to_string(i));
        s.index = i;
      },
      [](int) { return std::size_t{1}; }, [](const Slot&) { return std::size_t{1}; });
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ahead.take(i).index, i);
  try {
    ahead.take(7);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "entry 7");
  }
  // A run that ends there stops the workers when the reader goes.
}

TEST(ReadAhead, StaysWithinItsBudgetBesideTheEntryTaken) {
  // Three entries of 1000 fit in 3500. The entry in the reader's hands comes on top, hence the
  // bound of 4500 at the end.
  constexpr std::size_t kEntry = 1000, kBudget = 3500;
  std::atomic<std::size_t> held{0}, most{0};
  {
    ReadAhead<Slot> ahead(
        200, 6, kBudget,
        [&](int i, Slot& s) {
          s.index = i;
          s.bytes = kEntry;
          const std::size_t now = held += kEntry;
          // Raises the maximum without a lock. A failed exchange reloads m, and the loop ends once
          // the stored value is at least now.
          for (std::size_t m = most; now > m && !most.compare_exchange_weak(m, now);) {
          }
        },
        [](int) { return kEntry; }, [](const Slot& s) { return s.bytes; });
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(ahead.take(i).index, i);
      if (i > 0) held -= kEntry;  // taking an entry hands the one before back
    }
  }
  EXPECT_LE(most.load(), kBudget + kEntry);
}

TEST(ReadAhead, AnEntryLargerThanTheBudgetStillComesWhenItsTurnIs) {
  // No entry fits a budget of 10, so the one whose turn it is must be let through, or take() would
  // wait for ever.
  ReadAhead<Slot> ahead(
      5, 3, 10, [](int i, Slot& s) { s.index = i; }, [](int) { return std::size_t{1000}; },
      [](const Slot&) { return std::size_t{1000}; });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ahead.take(i).index, i);
}

TEST(ReadAhead, WithoutWorkersEachEntryIsLoadedWhenTaken) {
  // A plain int is enough, since with no workers the loader runs inside take().
  int loaded = 0;
  ReadAhead<Slot> ahead(
      3, 0, 10,
      [&](int i, Slot& s) {
        if (i == 2) throw std::runtime_error("third");
        s.index = i;
        ++loaded;
      },
      [](int) { return std::size_t{1}; }, [](const Slot&) { return std::size_t{1}; });
  EXPECT_EQ(loaded, 0);
  EXPECT_EQ(ahead.take(0).index, 0);
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(ahead.take(1).index, 1);
  EXPECT_THROW(ahead.take(2), std::runtime_error);
}

TEST(ReadAhead, NoEntriesNoWork) {
  ReadAhead<Slot> ahead(
      0, 4, 10, [](int, Slot&) { FAIL(); }, [](int) { return std::size_t{0}; },
      [](const Slot&) { return std::size_t{0}; });
}

}  // namespace
}  // namespace ti
