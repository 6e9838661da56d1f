#pragma once
// Work on the entries of a list done ahead of the thread that uses it, for
// work whose results hold no memory to speak of (ReadAhead is for work that
// does): worker threads take the entries in list order, a few at a time,
// and the run takes entry 0, 1, 2... in turn, waiting only for one not yet
// done. Each entry's work stores its own result where the run finds it once
// taken. Nothing here touches the window, and a run that ends early stops
// the workers before it returns.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ti {

class WorkAhead {
 public:
  // Runs on a worker for entry `index`: whether it succeeded. It must not throw.
  using Work = std::function<bool(int index)>;

  WorkAhead(int count, int workers, Work work);
  ~WorkAhead();
  WorkAhead(const WorkAhead&) = delete;
  WorkAhead& operator=(const WorkAhead&) = delete;

  // Waits until entry `index` is done, or does it now when no worker could
  // be started: whether it succeeded. What its work stored is then the
  // caller's to read.
  bool take(int index);

 private:
  enum State : std::uint8_t { kPending = 0, kDone, kFailed };
  void work_on();

  const int count_;
  const Work work_;
  std::unique_ptr<std::atomic<std::uint8_t>[]> states_;
  std::atomic<int> next_{0};
  std::atomic<bool> stop_{false};
  std::atomic<int> awaited_{-1};  // the entry the run waits for
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::thread> threads_;
};

}  // namespace ti
