#pragma once
// Which tiles of a mosaic run the worker that read them may draw at once,
// ahead of their turn. Tiles are drawn in list order where they overlap, so
// a tile goes ahead only when every earlier tile not yet drawn is known to
// lie apart from it; the others wait for their turn. Apart tiles touch
// different pixels, so the workers never draw the same pixel at once.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace ti {

// The pixels a tile covers in one image: columns [left, right), rows
// [top, bottom). An empty area draws nothing.
struct TileArea {
  int image = 0;
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return left >= right || top >= bottom; }
  std::uint64_t pixels() const {
    return empty() ? 0 : static_cast<std::uint64_t>(right - left) * static_cast<std::uint64_t>(bottom - top);
  }
  bool meets(const TileArea& other) const {
    return image == other.image && !empty() && !other.empty() && left < other.right && other.left < right &&
           top < other.bottom && other.top < bottom;
  }
};

class TileOrder {
 public:
  // Entry `index` covers `area`, which is now known. Returns true when the
  // caller asks to go `ahead` and may draw it now, and must then call drawn(index) when done; an
  // empty area counts as drawn at once. Returns false when it must wait for
  // its turn: an earlier tile not yet drawn meets it, or failed before its
  // area was known. Waits while an earlier tile's area is not yet known.
  // Each entry is announced once, by the thread that read it.
  bool claim(int index, const TileArea& area, bool ahead = true);
  // Entry `index` failed before its area was known; it is never drawn.
  void failed(int index);
  // Entry `index` is drawn, ahead or at its turn.
  void drawn(int index);
  // The run ends: nobody waits any more, every claim from now on is refused.
  void stop();

 private:
  enum class State { Unknown, Known, Failed, Drawn };
  struct Entry {
    State state = State::Unknown;
    TileArea area;
  };
  // With the lock held.
  Entry& at(int index);
  void drop_drawn();

  std::mutex mutex_;
  std::condition_variable known_;
  std::deque<Entry> entries_;  // from entry base_ on
  int base_ = 0;               // every entry before it is drawn
  bool stopped_ = false;
};

}  // namespace ti
