#pragma once
// Loads the entries of a run ahead of the thread that uses them. Worker
// threads fill slots in list order within a memory budget; the run takes
// entry 0, 1, 2... in turn and gets each entry's result, or the error its
// loading raised, exactly when it reaches it. Nothing here touches the
// window, and a run that ends early stops the workers before it returns.
//
// Loaders may take their memory as buffers of the kinds `Buffers` names
// (vectors), which are kept for later entries once an entry is done with
// them: the allocator keeps what each thread frees for that thread, so
// memory freed and made again on many threads adds up, where a buffer kept
// and taken again is held once. Kept buffers count in the budget; they are
// let go only to make room for the entry the run needs, or when they would
// hold more than the budget.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

namespace ti {

template <typename Slot, typename... Buffers>
class ReadAhead {
  struct Cell;

 public:
  // What a loader counts its entry's memory with. Default-constructed, as
  // for an entry loaded outside a read-ahead, it counts nothing, waits for
  // nothing and keeps nothing.
  class Reserve {
   public:
    Reserve() = default;
    // The entry needs `bytes` more than was estimated: waits for room in
    // the budget unless the run needs the entry now.
    void operator()(std::size_t bytes) const {
      if (ahead_) ahead_->reserve(index_, *cell_, bytes);
    }
    // Gives `buffer` room for `size` elements, counted in the entry's bytes:
    // a kept buffer that holds them takes its place (the worker's own first,
    // still in its CPU's cache, else the smallest), or else it grows once
    // the budget has room for them, with `spare` bytes more beside the
    // entries being loaded, or at once when the run needs the entry. What
    // it held before is kept. Entries that wait are served in list order.
    template <typename Buffer>
    void buffer(Buffer& buffer, std::size_t size, std::size_t spare = 0) const {
      if (ahead_)
        ahead_->give_buffer(index_, *cell_, buffer, size, spare, false);
      else
        buffer.reserve(size);
    }
    // The same for memory that only lets the entry be done ahead of its
    // turn, which never goes past the budget: false, with `buffer` left
    // empty, once the run needs the entry before there is room.
    template <typename Buffer>
    bool buffer_ahead(Buffer& buffer, std::size_t size) const {
      if (ahead_) return ahead_->give_buffer(index_, *cell_, buffer, size, 0, true);
      buffer.reserve(size);
      return true;
    }
    // Hands a buffer of the entry's back, to be kept for later entries.
    template <typename Buffer>
    void keep(Buffer buffer) const {
      if (ahead_) ahead_->keep_buffer(cell_, std::move(buffer));
    }

   private:
    friend class ReadAhead;
    Reserve(ReadAhead* ahead, int index, Cell* cell) : ahead_(ahead), index_(index), cell_(cell) {}
    ReadAhead* ahead_ = nullptr;
    int index_ = -1;
    Cell* cell_ = nullptr;
  };
  // Runs on a worker: fills `slot` for entry `index`, or throws.
  using Loader = std::function<void(int index, Slot& slot, const Reserve& reserve)>;
  // Bytes entry `index` will hold once loaded, as far as can be told before
  // reading it. Entries come into the budget in list order, each with its
  // estimate.
  using Estimate = std::function<std::size_t(int index)>;
  // Bytes a loaded slot holds.
  using Measure = std::function<std::size_t(const Slot& slot)>;

  // `cells_per_worker`: how many entries a worker may be ahead of the run,
  // within the budget.
  ReadAhead(int count, int workers, std::size_t budget, Loader load, Estimate estimate, Measure measure,
            int cells_per_worker = 2)
      : count_(count),
        budget_(budget),
        load_(std::move(load)),
        estimate_(std::move(estimate)),
        measure_(std::move(measure)),
        cells_(static_cast<std::size_t>(std::max(cells_per_worker * workers, 2))) {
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
    reserve_.notify_all();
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
    reserve_.notify_all();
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

  // Hands a buffer of the taken entry's back, to be kept for later entries.
  template <typename Buffer>
  void keep(Buffer buffer) {
    keep_buffer(nullptr, std::move(buffer));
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
  template <typename Buffer>
  struct Kept {
    Buffer buffer;
    std::thread::id owner;  // who kept it
  };
  using Shelves = std::tuple<std::vector<Kept<Buffers>>...>;
  // Buffers let go of while the lock is held, freed once it is not.
  using Dropped = std::tuple<std::vector<Buffers>...>;

  template <typename Buffer>
  static std::size_t bytes_of(const Buffer& buffer) {
    return buffer.capacity() * sizeof(typename Buffer::value_type);
  }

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

  // Whether entry `index` goes on whatever the budget says: the run needs it.
  bool needed(int index) const { return index <= next_; }
  // Ends a load that waits for room once the run has ended: nobody takes it.
  struct Stopped {};

  // With the lock held: lets go of kept buffers, the largest first, until
  // `bytes` more fit in the budget or none is left. Only for an entry the
  // run needs now, or for what is kept beyond the budget: a buffer let go
  // for one of another kind would soon be made again, and the allocator
  // keeps what each thread frees for that thread.
  void make_room(std::size_t bytes, Dropped& dropped) {
    while (kept_bytes_ > 0 && used_ + bytes > budget_) {
      std::size_t largest = 0;
      std::apply([&](auto&... shelf) { ((largest = std::max(largest, largest_on(shelf))), ...); }, kept_);
      bool done = false;
      std::apply([&](auto&... shelf) { ((done = done || drop_from(shelf, largest, dropped)), ...); }, kept_);
    }
  }
  template <typename Buffer>
  static std::size_t largest_on(const std::vector<Kept<Buffer>>& shelf) {
    std::size_t most = 0;
    for (const Kept<Buffer>& k : shelf) most = std::max(most, bytes_of(k.buffer));
    return most;
  }
  template <typename Buffer>
  bool drop_from(std::vector<Kept<Buffer>>& shelf, std::size_t bytes, Dropped& dropped) {
    for (std::size_t i = 0; i < shelf.size(); ++i) {
      if (bytes_of(shelf[i].buffer) != bytes) continue;
      std::get<std::vector<Buffer>>(dropped).push_back(std::move(shelf[i].buffer));
      shelf[i] = std::move(shelf.back());
      shelf.pop_back();
      kept_bytes_ -= bytes;
      used_ -= bytes;
      return true;
    }
    return false;
  }

  // Entries that wait for room or for a kept buffer are served in list
  // order, so that later ones never take what the entry the run needs next
  // waits for. With the lock held, for as long as it is.
  class Line {
   public:
    Line(ReadAhead& ahead, int index) : ahead_(ahead), index_(index) {}
    ~Line() {
      if (!waits_) return;
      ahead_.waiting_.erase(index_);
      ahead_.reserve_.notify_all();
    }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    // Whether no earlier entry waits.
    bool first() const { return ahead_.waiting_.empty() || *ahead_.waiting_.begin() >= index_; }
    void wait(std::unique_lock<std::mutex>& lock) {
      if (!waits_) ahead_.waiting_.insert(index_);
      waits_ = true;
      ahead_.reserve_.wait(lock);
    }

   private:
    ReadAhead& ahead_;
    const int index_;
    bool waits_ = false;
  };

  void reserve(int index, Cell& cell, std::size_t more) {
    if (more == 0) return;
    Dropped dropped;
    std::unique_lock lock(mutex_);
    Line line(*this, index);
    for (;;) {
      if (stop_) throw Stopped();
      if (line.first()) {
        if (used_ + more <= budget_) break;
        if (needed(index)) {
          make_room(more, dropped);
          break;
        }
      }
      line.wait(lock);
    }
    used_ += more;
    cell.bytes += more;
  }

  template <typename Buffer>
  bool give_buffer(int index, Cell& cell, Buffer& buffer, std::size_t size, std::size_t spare, bool ahead) {
    {
      Dropped dropped;  // freed before the new buffer is made
      std::unique_lock lock(mutex_);
      Line line(*this, index);
      if (!take_buffer(index, cell, buffer, size, spare, ahead, line, lock, dropped)) return false;
    }
    buffer.reserve(size);
    return true;
  }

  // With the lock held: gives `buffer` a kept buffer and returns true, or
  // counts room for a new one and returns true with `buffer` left empty, or
  // returns false when an entry done ahead is needed before there is room.
  template <typename Buffer>
  bool take_buffer(int index, Cell& cell, Buffer& buffer, std::size_t size, std::size_t spare, bool ahead,
                   Line& line, std::unique_lock<std::mutex>& lock, Dropped& dropped) {
    auto& shelf = std::get<std::vector<Kept<Buffer>>>(kept_);
    if (const std::size_t held = bytes_of(buffer); held > 0) {
      shelf.push_back({std::move(buffer), std::this_thread::get_id()});
      buffer = Buffer();
      kept_bytes_ += held;
      used_ += held;
    }
    const std::size_t bytes = size * sizeof(typename Buffer::value_type);
    for (;;) {
      if (stop_) throw Stopped();
      if (!line.first()) {
        line.wait(lock);
        continue;
      }
      Kept<Buffer>* best = nullptr;
      for (Kept<Buffer>& k : shelf) {
        if (k.buffer.capacity() < size) continue;
        if (k.owner == std::this_thread::get_id()) {
          best = &k;
          break;
        }
        if (!best || k.buffer.capacity() < best->buffer.capacity()) best = &k;
      }
      if (best) {
        const std::size_t held = bytes_of(best->buffer);
        buffer = std::move(best->buffer);
        *best = std::move(shelf.back());
        shelf.pop_back();
        kept_bytes_ -= held;
        cell.bytes += held;
        return true;
      }
      // The room to spare is what the entries being loaded leave: kept
      // buffers are there to be taken.
      if (used_ + bytes <= budget_ && used_ - kept_bytes_ + bytes + spare <= budget_) break;
      if (needed(index)) {
        if (ahead) return false;
        make_room(bytes, dropped);
        break;
      }
      line.wait(lock);
    }
    used_ += bytes;
    cell.bytes += bytes;
    return true;
  }

  // `cell`: the worker's entry the buffer comes from, or none for the
  // entry the run holds.
  template <typename Buffer>
  void keep_buffer(Cell* cell, Buffer buffer) {
    const std::size_t bytes = bytes_of(buffer);
    if (bytes == 0) return;
    Dropped dropped;
    {
      std::lock_guard lock(mutex_);
      if (!cell && taken_ >= 0) cell = &cell_of(taken_);
      const std::size_t counted = cell ? std::min(cell->bytes, bytes) : 0;
      if (cell) cell->bytes -= counted;
      used_ += bytes - counted;
      kept_bytes_ += bytes;
      std::get<std::vector<Kept<Buffer>>>(kept_).push_back({std::move(buffer), std::this_thread::get_id()});
      // What an entry the run needed took beyond the budget is not kept.
      make_room(0, dropped);
    }
    // The room it held is now a buffer to take.
    room_.notify_one();
    reserve_.notify_all();
  }

  // Without the lock: runs the loader of entry `index` into `cell`.
  std::exception_ptr load(int index, Cell& cell) {
    try {
      load_(index, cell.slot, Reserve(this, index, &cell));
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
      // Without an estimate, it is counted at nothing until its loader
      // reserves what it finds it needs, or takes buffers.
      if (estimated_index_ != index && !estimate_) {
        estimated_index_ = index;
        estimated_bytes_ = 0;
      } else if (estimated_index_ != index) {
        lock.unlock();
        const std::size_t estimate = estimate_(index);
        lock.lock();
        estimated_index_ = index;
        estimated_bytes_ = estimate;
        continue;  // the world may have moved meanwhile
      }
      if (index > next_ && used_ - kept_bytes_ + estimated_bytes_ > budget_) {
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
      if (freed) {
        room_.notify_one();
        reserve_.notify_all();
      }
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
  std::condition_variable ready_;    // the entry the run waits for is loaded
  std::condition_variable room_;     // a cell or budget freed, the run moved on, or a stop
  std::condition_variable reserve_;  // the same, or a buffer kept, for a loader that needs more
  bool stop_ = false;
  int fetch_ = 0;               // the next entry a worker loads
  int next_ = 0;                // the entry the run waits for or holds
  int taken_ = -1;              // the entry the run holds
  std::size_t used_ = 0;        // the cells' bytes and the kept buffers'
  std::size_t kept_bytes_ = 0;  // the kept buffers'
  std::set<int> waiting_;       // the entries in line for room or a buffer
  int estimated_index_ = -1;
  std::size_t estimated_bytes_ = 0;
  Shelves kept_;  // after the cells: freed before them, once the workers are gone
};

}  // namespace ti
