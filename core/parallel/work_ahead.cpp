#include "core/parallel/work_ahead.h"

#include <algorithm>
#include <system_error>

namespace ti {
namespace {

// The entries a worker takes at once: few enough that the run seldom waits
// for an entry a busy worker holds, enough that taking them costs little.
constexpr int kTakenAtOnce = 8;

}  // namespace

WorkAhead::WorkAhead(int count, int workers, Work work)
    : count_(std::max(count, 0)),
      work_(std::move(work)),
      // Value-initialised: every entry kPending.
      states_(std::make_unique<std::atomic<std::uint8_t>[]>(static_cast<std::size_t>(count_))) {
  if (count_ == 0) return;
  try {
    for (int w = 0; w < workers; ++w) threads_.emplace_back([this] { work_on(); });
  } catch (const std::system_error&) {
    // Fewer workers than asked, or none: then each entry is done when taken.
  }
}

WorkAhead::~WorkAhead() {
  stop_ = true;
  for (auto& t : threads_) t.join();
}

void WorkAhead::work_on() {
  for (;;) {
    const int first = next_.fetch_add(kTakenAtOnce);
    if (first >= count_) return;
    for (int i = first; i < std::min(first + kTakenAtOnce, count_); ++i) {
      if (stop_) return;
      const bool ok = work_(i);
      states_[static_cast<std::size_t>(i)].store(ok ? kDone : kFailed);
      // Seen after the store: the run, which sets what it awaits before it
      // looks at the state, either sees the entry done or is woken.
      if (awaited_.load() == i) {
        std::lock_guard lock(mutex_);
        done_.notify_one();
      }
    }
  }
}

bool WorkAhead::take(int index) {
  std::atomic<std::uint8_t>& state = states_[static_cast<std::size_t>(index)];
  if (threads_.empty()) return work_(index);
  if (state.load() == kPending) {
    awaited_.store(index);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return state.load() != kPending; });
  }
  return state.load() == kDone;
}

}  // namespace ti
