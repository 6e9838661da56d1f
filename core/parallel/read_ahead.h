#pragma once
// Loads the entries of a run ahead of the thread that uses them, for work
// whose results hold memory (WorkAhead is for work whose results hold
// none). Worker threads fill slots in list order within a memory budget;
// the run takes entry 0, 1, 2... in turn and gets each entry's result, or
// the error its loading raised, exactly when it reaches it. Nothing here
// touches the window, and a run that ends early stops the workers before it
// returns.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ti {

template <typename Slot>
class ReadAhead {
 public:
  // Runs on a worker: fills `slot` for entry `index`, or throws.
  using Loader = std::function<void(int index, Slot& slot)>;
  // Bytes entry `index` will hold while it is loaded, as far as can be told
  // before reading it. Entries come into the budget in list order, each
  // with its estimate.
  using Estimate = std::function<std::size_t(int index)>;
  // Bytes a loaded slot holds.
  using Measure = std::function<std::size_t(const Slot& slot)>;

  // Each worker may be two entries ahead of the run, within the budget.
  ReadAhead(int count, int workers, std::size_t budget, Loader load, Estimate estimate, Measure measure)
      : count_(count),
        budget_(budget),
        load_(std::move(load)),
        estimate_(std::move(estimate)),
        measure_(std::move(measure)),
        cells_(static_cast<std::size_t>(std::max(2 * workers, 2))) {
    if (count <= 0) return;
    try {
      for (int w = 0; w < workers; ++w) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked, or none: then each entry is loaded when taken.
    }
  }

  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    for (auto& t : threads_) t.join();
  }

  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The loaded slot of entry `index`; entries are taken in order, and taking
  // one hands the previous one back. Rethrows the entry's loading error.
  Slot& take(int index) {
    std::unique_lock lock(mutex_);
    release_taken();
    next_ = index;
    // The workers that wait for a cell all wait for the same one: one is
    // woken, and wakes the next when it has taken its entry.
    room_.notify_one();
    Cell& cell = cell_of(index);
    if (threads_.empty()) {
      cell.index = index;
      cell.state = State::Loading;
      lock.unlock();
      const std::exception_ptr error = load(index, cell);
      lock.lock();
      loaded(cell, error);
    }
    ready_.wait(lock, [&] { return cell.index == index && cell.state == State::Ready; });
    taken_ = index;
    if (cell.error) std::rethrow_exception(cell.error);
    return cell.slot;
  }

 private:
  enum class State { Free, Loading, Ready };
  struct Cell {
    int index = -1;
    State state = State::Free;
    Slot slot{};
    std::exception_ptr error;
    std::size_t bytes = 0;
  };

  Cell& cell_of(int index) { return cells_[static_cast<std::size_t>(index) % cells_.size()]; }

  void release_taken() {
    if (taken_ < 0) return;
    Cell& cell = cell_of(taken_);
    used_ -= cell.bytes;
    cell.bytes = 0;
    cell.error = nullptr;
    cell.state = State::Free;
    taken_ = -1;
  }

  // Without the lock: runs the loader of entry `index` into `cell`.
  std::exception_ptr load(int index, Cell& cell) {
    try {
      load_(index, cell.slot);
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }

  // With the lock held: the cell's entry is loaded, or failed with `error`.
  // Returns whether it holds less than was counted for it.
  bool loaded(Cell& cell, const std::exception_ptr& error) {
    const std::size_t bytes = error ? 0 : measure_(cell.slot);
    const bool freed = bytes < cell.bytes;
    used_ = used_ - cell.bytes + bytes;
    cell.bytes = bytes;
    cell.error = error;
    cell.state = State::Ready;
    return freed;
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stop_ || fetch_ >= count_) {
        room_.notify_all();  // the others have nothing more to wait for
        return;
      }
      const int index = fetch_;
      if (cell_of(index).state != State::Free) {
        room_.wait(lock);
        continue;
      }
      // The entry waits for room in the budget unless the run needs it now.
      if (estimated_index_ != index) {
        lock.unlock();
        const std::size_t estimate = estimate_(index);
        lock.lock();
        estimated_index_ = index;
        estimated_bytes_ = estimate;
        continue;  // the world may have moved meanwhile
      }
      if (index > next_ && used_ + estimated_bytes_ > budget_) {
        room_.wait(lock);
        continue;
      }
      ++fetch_;
      Cell& cell = cell_of(index);
      cell.index = index;
      cell.state = State::Loading;
      cell.bytes = estimated_bytes_;
      used_ += cell.bytes;
      room_.notify_one();  // the next entry may be there to take too
      lock.unlock();
      const std::exception_ptr error = load(index, cell);
      lock.lock();
      const bool freed = loaded(cell, error);
      // Only the run waits for an entry, and only for the one it takes next;
      // the workers wait for a free cell or for room in the budget.
      if (index == next_) ready_.notify_one();
      if (freed) room_.notify_one();
    }
  }

  const int count_;
  const std::size_t budget_;
  Loader load_;
  Estimate estimate_;
  Measure measure_;
  std::vector<Cell> cells_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable ready_;  // the entry the run waits for is loaded
  std::condition_variable room_;   // a cell or budget freed, the run moved on, or a stop
  bool stop_ = false;
  int fetch_ = 0;         // the next entry a worker loads
  int next_ = 0;          // the entry the run waits for or holds
  int taken_ = -1;        // the entry the run holds
  std::size_t used_ = 0;  // the cells' bytes
  int estimated_index_ = -1;
  std::size_t estimated_bytes_ = 0;
};

}  // namespace ti
