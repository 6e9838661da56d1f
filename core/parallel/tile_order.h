#pragma once
// Who may draw which tile of a mosaic run, and when: the one place that
// rules it. Tiles are drawn in list order where they overlap, so a tile goes
// ahead of its turn, drawn by the worker that read it, only when every
// earlier tile not yet drawn is known to lie apart from it; the others wait
// for their turn, when the run's thread draws them. Each tile draws only
// within the area it claimed, so apart tiles touch different pixels and no
// two threads ever draw the same pixel at once.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "core/grid/grid.h"

namespace ti {

class TileOrder {
 public:
  // The farthest entry `index` may reach, as far as can be told before it is
  // read (from its name): its area, once known, lies within. Nothing, when
  // that cannot be told. Asked at most once an entry, with the order's lock
  // held: it must not throw.
  using Reach = std::function<std::optional<TileArea>(int index)>;

  // With no reach, a tile waits for every earlier area to be known; with
  // one, only for those of earlier entries that may reach it.
  explicit TileOrder(Reach reach = {}) : reach_(std::move(reach)) {}

  // Entry `index` covers `area`, which is now known. Returns true when the
  // caller asks to go `ahead` and may draw it now, and must then call drawn(index) when done; an
  // empty area counts as drawn at once. Returns false when it must wait for
  // its turn: an earlier tile not yet drawn meets it, or failed before its
  // area was known. Waits while an earlier tile that may reach it has an
  // area not yet known.
  // Each entry is announced once, by the thread that read it.
  bool claim(int index, const TileArea& area, bool ahead = true);
  // Entry `index` failed before its area was known; it is never drawn.
  void failed(int index);
  // Entry `index` is drawn, ahead or at its turn.
  void drawn(int index);
  // The run ends: nobody waits any more, every claim from now on is refused.
  void stop();
  // How many claims wait at this moment for an earlier area: what a test
  // checks to know that a claim is held rather than slow to answer.
  int waiting();

 private:
  enum class State { Unknown, Known, Failed, Drawn };
  struct Entry {
    State state = State::Unknown;
    TileArea area;
    bool reach_asked = false;
    std::optional<TileArea> reach;  // while Unknown
  };
  // Whether `earlier`, whose area is not known yet, may reach `area`.
  bool may_reach(int index, Entry& earlier, const TileArea& area);
  // With the lock held.
  Entry& at(int index);
  void drop_drawn();

  // Who waits for an area waits on the one for that entry's index, so an
  // area made known wakes only those that wait for it.
  std::condition_variable& known(int index) {
    return known_[static_cast<std::size_t>(index) % known_.size()];
  }

  const Reach reach_;
  std::mutex mutex_;
  std::array<std::condition_variable, 64> known_;
  std::deque<Entry> entries_;  // from entry base_ on
  int base_ = 0;               // every entry before it is drawn
  int waiting_ = 0;
  bool stopped_ = false;
};

}  // namespace ti
