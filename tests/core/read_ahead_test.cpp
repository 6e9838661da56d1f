#include "core/parallel/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace ti {
namespace {

struct Slot {
  int index = -1;
  std::size_t bytes = 0;
};

// What every buffer of the kinds below holds, and the most they held at once.
std::atomic<std::int64_t> buffers_held{0}, buffers_most{0};
std::atomic<int> buffers_made{0};

void count_buffers(std::int64_t bytes) {
  const std::int64_t now = buffers_held += bytes;
  for (std::int64_t most = buffers_most; now > most && !buffers_most.compare_exchange_weak(most, now);) {
  }
}

// A buffer of one kind, as the read-ahead keeps them, that counts its bytes.
template <int Kind>
class Counted {
 public:
  using value_type = std::uint32_t;
  Counted() = default;
  Counted(Counted&& other) noexcept : words_(std::move(other.words_)) {}
  Counted& operator=(Counted&& other) noexcept {
    count_buffers(-bytes());
    words_ = std::move(other.words_);
    return *this;
  }
  ~Counted() { count_buffers(-bytes()); }
  std::size_t capacity() const { return words_.capacity(); }
  void reserve(std::size_t size) {
    if (size <= words_.capacity()) return;
    const std::int64_t before = bytes();
    words_.reserve(size);
    ++buffers_made;
    count_buffers(bytes() - before);
  }

 private:
  std::int64_t bytes() const { return static_cast<std::int64_t>(words_.capacity() * sizeof(value_type)); }
  std::vector<value_type> words_;
};
using FileLike = Counted<1>;
using TileLike = Counted<2>;

// An entry that reads a file into a buffer it must have, and keeps a tile
// made from it, when there is room, until the run takes it.
struct Drawn {
  int index = -1;
  bool ahead = false;
  TileLike tile;
};
using Ahead = ReadAhead<Drawn, FileLike, TileLike>;

constexpr std::size_t kWord = sizeof(FileLike::value_type);

// What an entry holds while it waits for the run: its tile.
std::size_t tile_bytes(const Drawn& d) { return d.tile.capacity() * kWord; }

class KeptBuffers : public ::testing::Test {
 protected:
  void SetUp() override {
    buffers_held = 0;
    buffers_most = 0;
    buffers_made = 0;
  }
};

TEST(ReadAhead, HandsOverEveryEntryInOrder) {
  for (const int workers : {1, 2, 6}) {
    ReadAhead<Slot> ahead(
        500, workers, 1 << 20,
        [](int i, Slot& s, const ReadAhead<Slot>::Reserve&) {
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
      [](int i, Slot& s, const ReadAhead<Slot>::Reserve&) {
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

// Entries counted from their estimates, or, without estimates, from what
// their loaders reserve in whatever order the loaders get there: beside the
// entry the run holds (and, counted as they come, the one it waits for),
// they stay within the budget.
struct BudgetCase {
  std::string name;
  bool estimated;
  int cells_per_worker;
  std::size_t entries_beside;  // entries the run may hold beyond the budget
};

void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class ReadAheadBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(ReadAheadBudget, HoldsNoMoreThanTheBudgetBesideTheEntriesOfTheRun) {
  const BudgetCase& c = GetParam();
  constexpr std::size_t kEntry = 1000, kBudget = 3500;
  std::atomic<std::size_t> held{0}, most{0};
  {
    ReadAhead<Slot> ahead(
        200, 6, kBudget,
        [&](int i, Slot& s, const ReadAhead<Slot>::Reserve& reserve) {
          if (!c.estimated) reserve(kEntry);
          s.index = i;
          s.bytes = kEntry;
          const std::size_t now = held += kEntry;
          for (std::size_t m = most; now > m && !most.compare_exchange_weak(m, now);) {
          }
        },
        c.estimated ? ReadAhead<Slot>::Estimate([](int) { return kEntry; }) : ReadAhead<Slot>::Estimate(),
        [](const Slot& s) { return s.bytes; }, c.cells_per_worker);
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(ahead.take(i).index, i);
      if (i > 0) held -= kEntry;  // taking an entry hands the one before back
    }
  }
  EXPECT_LE(most.load(), kBudget + c.entries_beside * kEntry);
}

INSTANTIATE_TEST_SUITE_P(Counts, ReadAheadBudget,
                         ::testing::Values(BudgetCase{"Estimated", true, 2, 1},
                                           BudgetCase{"ReservedByTheLoaders", false, 8, 2}),
                         [](const auto& row) { return row.param.name; });

TEST(ReadAhead, AnEntryThatFindsItNeedsMoreWaitsForRoomUnlessItIsNeeded) {
  // Each entry is estimated small, then finds it needs more than the whole
  // budget: only the entry the run waits for may go on at any time. The
  // first entry, which the run needs from the start, goes on once every
  // worker has come to its reserve, where each would go on if the budget let
  // it (or once one went on before its turn).
  constexpr int kWorkers = 6;
  std::mutex mutex;
  std::condition_variable changed;
  int reserving = 0, early = 0;
  std::atomic<int> going{0}, most{0}, wanted{0};
  const auto count = [&](int& what) {
    {
      const std::lock_guard lock(mutex);
      ++what;
    }
    changed.notify_all();
  };
  ReadAhead<Slot> ahead(
      30, kWorkers, 3500,
      [&](int i, Slot& s, const ReadAhead<Slot>::Reserve& reserve) {
        count(reserving);
        if (i == 0) {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return reserving >= kWorkers || early > 0; });
        }
        reserve(5000);
        if (i > wanted) count(early);
        const int now = ++going;
        for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
        }
        --going;
        s.index = i;
        s.bytes = 5000;
      },
      [](int) { return std::size_t{10}; }, [](const Slot& s) { return s.bytes; });
  for (int i = 0; i < 30; ++i) {
    wanted = i;
    ASSERT_EQ(ahead.take(i).index, i);
  }
  EXPECT_EQ(most.load(), 1);
  const std::lock_guard lock(mutex);
  EXPECT_EQ(early, 0) << "entries went on before the run wanted them";
}

TEST(ReadAhead, AnEntryLargerThanTheBudgetStillComesWhenItsTurnIs) {
  ReadAhead<Slot> ahead(
      5, 3, 10, [](int i, Slot& s, const ReadAhead<Slot>::Reserve&) { s.index = i; },
      [](int) { return std::size_t{1000}; }, [](const Slot&) { return std::size_t{1000}; });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ahead.take(i).index, i);
}

TEST(ReadAhead, WithoutWorkersEachEntryIsLoadedWhenTaken) {
  int loaded = 0;
  ReadAhead<Slot> ahead(
      3, 0, 10,
      [&](int i, Slot& s, const ReadAhead<Slot>::Reserve&) {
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
      0, 4, 10, [](int, Slot&, const ReadAhead<Slot>::Reserve&) { FAIL(); },
      [](int) { return std::size_t{0}; }, [](const Slot&) { return std::size_t{0}; });
}

// Each entry needs a file of a third of the budget and makes a tile of a
// fifth that waits for the run, far more than the budget in all; the files
// leave room for a tile. The files and tiles being made, the tiles waiting
// and the buffers kept stay within the budget, beside the file of the entry
// the run needs next, and some tiles are made ahead.
TEST_F(KeptBuffers, TheEntriesAheadAndTheKeptBuffersStayWithinTheBudget) {
  constexpr std::size_t kBudget = 60000, kFile = 20000, kTile = 12000;
  std::atomic<int> left_to_its_turn{0};
  {
    Ahead ahead(
        300, 6, kBudget,
        [&](int i, Drawn& d, const Ahead::Reserve& reserve) {
          d.index = i;
          FileLike file;
          reserve.buffer(file, kFile / kWord, kTile);
          d.ahead = reserve.buffer_ahead(d.tile, kTile / kWord);
          if (!d.ahead) ++left_to_its_turn;
          reserve.keep(std::move(file));
        },
        {}, tile_bytes, 8);
    for (int i = 0; i < 300; ++i) {
      Drawn& d = ahead.take(i);
      ASSERT_EQ(d.index, i);
      EXPECT_EQ(d.tile.capacity() > 0, d.ahead);
      ahead.keep(std::move(d.tile));
    }
  }
  EXPECT_LE(buffers_most.load(), static_cast<std::int64_t>(kBudget + kFile));
  EXPECT_GE(buffers_most.load(), static_cast<std::int64_t>(kBudget / 2));  // the budget was put to use
  EXPECT_LT(left_to_its_turn.load(), 300);
  EXPECT_EQ(buffers_held.load(), 0);
}

// A worker takes a kept buffer before it makes one: with room for all of
// them, there are never more buffers than workers reading files into them.
TEST_F(KeptBuffers, KeptBuffersAreTakenAgainRatherThanMadeAnew) {
  for (const int workers : {1, 3}) {
    buffers_made = 0;
    Ahead ahead(
        200, workers, 1 << 20,
        [&](int i, Drawn& d, const Ahead::Reserve& reserve) {
          d.index = i;
          FileLike file;
          reserve.buffer(file, 1000);
          reserve.keep(std::move(file));
        },
        {}, [](const Drawn&) { return std::size_t{0}; }, 4);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(ahead.take(i).index, i);
    EXPECT_LE(buffers_made.load(), workers) << workers;
  }
}

// What only lets an entry be done ahead never goes past the budget: when
// there is no room for it before the run needs the entry, the entry comes
// without it, to be done at its turn. What the entry must have, it gets then.
TEST_F(KeptBuffers, WithoutRoomAnEntryIsLeftToItsTurnAndGetsOnlyWhatItMustHave) {
  constexpr std::size_t kBudget = 1000;
  Ahead ahead(
      40, 4, kBudget,
      [&](int i, Drawn& d, const Ahead::Reserve& reserve) {
        d.index = i;
        FileLike file;
        reserve.buffer(file, 2 * kBudget / kWord);
        d.ahead = reserve.buffer_ahead(d.tile, 2 * kBudget / kWord);
        reserve.keep(std::move(file));
      },
      {}, tile_bytes);
  for (int i = 0; i < 40; ++i) {
    const Drawn& d = ahead.take(i);
    ASSERT_EQ(d.index, i);
    EXPECT_FALSE(d.ahead);
    EXPECT_EQ(d.tile.capacity(), 0u);
  }
  EXPECT_LE(buffers_most.load(), static_cast<std::int64_t>(kBudget + 2 * kBudget));
}

// A run that ends while entries wait for room ends their loads there: they
// make nothing more for a run that no longer takes them.
TEST_F(KeptBuffers, ARunThatEndsLetsTheEntriesWaitingForRoomGo) {
  constexpr std::size_t kBudget = 10000;
  {
    Ahead ahead(
        100, 6, kBudget,
        [&](int i, Drawn& d, const Ahead::Reserve& reserve) {
          d.index = i;
          reserve.buffer(d.tile, kBudget * 3 / 4 / kWord);
        },
        {}, tile_bytes);
    EXPECT_EQ(ahead.take(0).index, 0);
    EXPECT_EQ(ahead.take(1).index, 1);
  }
  EXPECT_LE(buffers_most.load(), static_cast<std::int64_t>(2 * kBudget * 3 / 4 + kBudget));
  EXPECT_EQ(buffers_held.load(), 0);
}

}  // namespace
}  // namespace ti
