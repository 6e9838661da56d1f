/*
 * Decides from a sliding window of entry states, guarded by one mutex, whether a tile may be drawn
 * out of turn. claim() records an area, wakes its waiters and scans the earlier entries; drawn()
 * and failed() settle an entry, and drop_drawn() moves the window on. A tile refused for overlap
 * stays Known, so it holds back later tiles that meet it until drawn() is called for it.
 */
#include "core/parallel/tile_order.h"

namespace ti {

TileOrder::Entry& TileOrder::at(int index) {
  const auto offset = static_cast<std::size_t>(index - base_);
  // Entries may be announced out of order: with base_ 3, index 5 makes three entries, and 3 and 4
  // stay Unknown until their own calls.
  if (entries_.size() <= offset) entries_.resize(offset + 1);
  return entries_[offset];
}

bool TileOrder::claim(int index, const TileArea& area, bool ahead) {
  std::unique_lock lock(mutex_);
  if (index < base_) return false;  // announced twice: left to its turn
  Entry& self = at(index);
  self.state = area.empty() ? State::Drawn : State::Known;
  self.area = area;
  known(index).notify_all();
  if (area.empty()) {
    drop_drawn();
    return true;
  }
  if (!ahead) return false;
  for (;;) {
    if (stopped_) return false;
    int waiting = -1;  // the first earlier entry whose area is not known
    // Entries before base_ are drawn; `self` stays where it is meanwhile,
    // since base_ cannot pass an entry that is not drawn.
    for (int i = base_; i < index; ++i) {
      Entry& earlier = entries_[static_cast<std::size_t>(i - base_)];
      if (earlier.state == State::Drawn) continue;
      if (earlier.state == State::Failed) return false;
      if (earlier.state == State::Unknown) {
        if (!may_reach(i, earlier, area)) continue;
        waiting = i;
        break;
      }
      if (earlier.area.meets(area)) return false;
    }
    if (waiting < 0) return true;
    ++waiting_;
    // Every wake rescans from base_: the 64 conditions are shared, so entry 70 also wakes those
    // waiting for entry 6, and base_ may have moved.
    known(waiting).wait(lock);
    --waiting_;
  }
}

bool TileOrder::may_reach(int index, Entry& earlier, const TileArea& area) {
  if (!reach_) return true;
  if (!earlier.reach_asked) {
    earlier.reach = reach_(index);
    earlier.reach_asked = true;
  }
  return !earlier.reach || earlier.reach->meets(area);
}

void TileOrder::failed(int index) {
  std::lock_guard lock(mutex_);
  if (index < base_) return;
  Entry& self = at(index);
  // A Known entry keeps its state, so its area still counts against later claims.
  if (self.state == State::Unknown) self.state = State::Failed;
  known(index).notify_all();
}

void TileOrder::drawn(int index) {
  std::lock_guard lock(mutex_);
  if (index < base_) return;
  at(index).state = State::Drawn;
  drop_drawn();
}

void TileOrder::drop_drawn() {
  // Stops at the first undrawn entry: if 1 and 2 are drawn before 0, base_ stays 0, then jumps to
  // 3.
  while (!entries_.empty() && entries_.front().state == State::Drawn) {
    entries_.pop_front();
    ++base_;
  }
}

void TileOrder::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  for (auto& waiters : known_) waiters.notify_all();
}

int TileOrder::waiting() {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace ti
