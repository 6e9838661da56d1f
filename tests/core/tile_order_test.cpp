#include "core/parallel/tile_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace ti {
namespace {

TileArea cell(int image, int column, int row, int side = 240) {
  return {image, column * 240, row * 240, column * 240 + side, row * 240 + side};
}

struct OrderCase {
  const char* name;
  TileArea earlier;
  TileArea later;
  bool later_goes_ahead;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class TileOrderCases : public ::testing::TestWithParam<OrderCase> {};

// The earlier tile is known and not yet drawn when the later one asks.
TEST_P(TileOrderCases, ALaterTileGoesAheadOnlyWhereItMeetsNoEarlierOne) {
  const OrderCase& c = GetParam();
  TileOrder order;
  EXPECT_EQ(order.claim(0, c.earlier, false), c.earlier.empty());
  EXPECT_EQ(order.claim(1, c.later), c.later_goes_ahead);
  // Once both are drawn, ahead or at their turn, anything may follow.
  order.drawn(0);
  order.drawn(1);
  EXPECT_TRUE(order.claim(2, c.later));
}

const OrderCase kOrderCases[] = {
    {"NeighbouringCells", cell(1, 0, 0), cell(1, 1, 0), true},
    {"TheSameCell", cell(1, 3, 3), cell(1, 3, 3), false},
    {"ALargeTileReachingIntoTheNext", cell(1, 0, 0, 300), cell(1, 1, 1), false},
    {"ASmallTileWithinAnother", cell(2, 0, 0, 300), {2, 100, 100, 120, 120}, false},
    {"TheSameCellOfAnotherImage", cell(1, 3, 3), cell(2, 3, 3), true},
    {"EdgeToEdgeBelow", cell(3, 5, 5), cell(3, 5, 6), true},
    {"AnEmptyTileBefore", {1, 0, 0, 0, 0}, cell(1, 0, 0), true},
};
INSTANTIATE_TEST_SUITE_P(Areas, TileOrderCases, ::testing::ValuesIn(kOrderCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A claim made on a thread of its own, and what it answered.
class Claim {
 public:
  Claim(TileOrder& order, int index, const TileArea& area)
      : order_(order), thread_([this, index, area] {
          ahead_ = order_.claim(index, area);
          answered_ = true;
        }) {}
  ~Claim() {
    order_.stop();  // a claim still held would keep its thread forever
    thread_.join();
  }

  // Whether the claim is held waiting in the order rather than answered:
  // polled until one or the other is seen.
  bool held() const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!answered_) {
      if (order_.waiting() > 0) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return false;
  }
  // What the claim answered, once it has; nothing when it is still held.
  std::optional<bool> answer() const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!answered_) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::yield();
    }
    return ahead_.load();
  }

 private:
  // Long enough for any loaded machine: it only ever ends a failing test.
  static constexpr std::chrono::minutes kPatience{1};

  TileOrder& order_;
  std::atomic<bool> answered_{false}, ahead_{false};
  std::thread thread_;
};

TEST(TileOrder, ATileWaitsUntilEveryEarlierAreaIsKnown) {
  TileOrder order;
  const Claim later(order, 1, cell(1, 1, 0));
  EXPECT_TRUE(later.held()) << "went ahead of an entry whose area nobody knows yet";
  EXPECT_TRUE(order.claim(0, cell(1, 0, 0)));
  EXPECT_EQ(later.answer(), true);
}

// Told how far each entry may reach, a tile waits only for the earlier
// entries whose area is unknown and that may reach it.
TEST(TileOrder, ATileWaitsOnlyForEarlierEntriesThatMayReachIt) {
  constexpr std::int64_t kFar = 7696;
  const std::vector<std::optional<TileArea>> reaches = {
      TileArea{2, 0, 0, kFar, kFar},      // another image
      TileArea{1, 480, 0, kFar, kFar},    // right of it
      TileArea{1, 0, 480, kFar, kFar},    // below it
      TileArea{},                         // in no image
      std::nullopt,                       // nobody can tell
      TileArea{1, 240, 240, kFar, kFar},  // from its own corner on
  };
  for (std::size_t waited_for : {std::size_t{4}, std::size_t{5}}) {
    SCOPED_TRACE(waited_for);
    TileOrder order([&](int index) {
      const auto i = static_cast<std::size_t>(index);
      // Every entry but the one waited for may be left out of its reach.
      return i == waited_for || i < 4 ? reaches[i] : std::optional<TileArea>(TileArea{});
    });
    const Claim later(order, 6, cell(1, 1, 1));
    EXPECT_TRUE(later.held()) << "went ahead of an entry that may reach it";
    EXPECT_TRUE(order.claim(static_cast<int>(waited_for), cell(1, 0, 0)));
    // Entries 0 to 3 are still unknown: it goes ahead without them.
    EXPECT_EQ(later.answer(), true);
  }
}

TEST(TileOrder, AFailedOrStoppedEarlierEntryLeavesTheLaterOnesToTheirTurn) {
  {
    TileOrder order;
    const Claim later(order, 1, cell(1, 1, 0));
    EXPECT_TRUE(later.held());
    order.failed(0);
    EXPECT_EQ(later.answer(), false);
  }
  {
    TileOrder order;
    const Claim later(order, 3, cell(1, 1, 0));
    EXPECT_TRUE(later.held());
    order.stop();
    EXPECT_EQ(later.answer(), false);
    EXPECT_FALSE(order.claim(0, cell(1, 0, 0)));
  }
}

// Many workers announce a long list of tiles, in the order a read-ahead
// hands them out but finishing at random, while the run draws the others at
// their turn. No pixel is ever drawn by two at once, and each cell ends with
// the last tile of the list that covers it.
class TileOrderRuns : public ::testing::TestWithParam<bool> {};

TEST_P(TileOrderRuns, WorkersAndTheRunDrawEveryOverlapInListOrder) {
  constexpr int kEntries = 3000, kWorkers = 6, kCells = 16;
  std::mt19937 random(17);
  std::vector<TileArea> areas;
  for (int i = 0; i < kEntries; ++i) {
    const int c = static_cast<int>(random() % kCells);
    // Mostly plain cells; now and then a tile that spills into the next.
    const int side = random() % 8 == 0 ? 300 : 240;
    areas.push_back(random() % 20 == 0 ? TileArea{1, 0, 0, 0, 0} : cell(1 + c % 2, c / 2, 0, side));
  }
  // Each pixel column band of 60 pixels holds the last entry drawn there and
  // a count of those drawing it at that moment.
  constexpr int kBand = 60, kBands = 8 * 240 / kBand + 2;
  struct Band {
    std::atomic<int> drawing{0};
    int last = -1;
  };
  std::vector<Band> bands(2 * kBands);
  std::atomic<bool> clash{false};
  const auto paint = [&](int i) {
    const TileArea& a = areas[static_cast<std::size_t>(i)];
    for (auto b = a.left / kBand; b * kBand < a.right; ++b) {
      Band& band = bands[static_cast<std::size_t>((a.image - 1) * kBands + b)];
      if (band.drawing++ != 0) clash = true;
      if (band.last > i) clash = true;  // an earlier tile over a later one
      band.last = i;
      band.drawing--;
    }
  };
  // Told the truth about reaches: each tile's place, and as far right and
  // down as any tile could go; or told nothing.
  TileOrder order(GetParam() ? TileOrder::Reach([&](int i) -> std::optional<TileArea> {
    const TileArea& a = areas[static_cast<std::size_t>(i)];
    if (a.empty()) return TileArea{};
    return TileArea{a.image, a.left, a.top, 1 << 20, 1 << 20};
  })
                             : TileOrder::Reach());
  std::atomic<int> next{0};
  std::vector<std::atomic<int>> ready(kEntries);  // 1 drawn ahead, 2 left to its turn
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      std::mt19937 pause(static_cast<unsigned>(w));
      for (int i; (i = next++) < kEntries;) {
        if (pause() % 4 == 0) std::this_thread::yield();
        const bool ahead = order.claim(i, areas[static_cast<std::size_t>(i)]);
        if (ahead) {
          if (!areas[static_cast<std::size_t>(i)].empty()) paint(i);
          order.drawn(i);
        }
        ready[static_cast<std::size_t>(i)] = ahead ? 1 : 2;
      }
    });
  for (int i = 0; i < kEntries; ++i) {
    while (ready[static_cast<std::size_t>(i)] == 0) std::this_thread::yield();
    if (ready[static_cast<std::size_t>(i)] == 2) {
      paint(i);
      order.drawn(i);
    }
  }
  for (auto& w : workers) w.join();
  EXPECT_FALSE(clash);
  // What list order alone leaves in each band.
  std::vector<int> expected(bands.size(), -1);
  for (int i = 0; i < kEntries; ++i) {
    const TileArea& a = areas[static_cast<std::size_t>(i)];
    for (auto b = a.left / kBand; b * kBand < a.right; ++b)
      expected[static_cast<std::size_t>((a.image - 1) * kBands + b)] = i;
  }
  for (std::size_t b = 0; b < bands.size(); ++b) EXPECT_EQ(bands[b].last, expected[b]) << b;
}

INSTANTIATE_TEST_SUITE_P(Reaches, TileOrderRuns, ::testing::Bool(),
                         [](const auto& p) { return std::string(p.param ? "Told" : "Untold"); });

}  // namespace
}  // namespace ti
