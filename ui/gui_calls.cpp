/*
 * Runs a piece of work on a second thread while the calling thread makes the calls that work hands
 * over. post() and wait_for() wrap a call and push it on one queue; serve() in turn empties the
 * queue, processes Qt's events when they are due and waits briefly, until the work has ended and
 * the queue is empty. One mutex guards the queue, the end flag, the queued error and the answers.
 * The first exception from a posted call is kept: the worker's next post() or wait_for() throws
 * it, or run() returns it.
 */
#include "ui/gui_calls.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <thread>

namespace ti {
namespace {

using Clock = std::chrono::steady_clock;

// How often the user-interface thread processes its events while the worker
// runs: far more often than a person sees, far less than costs anything.
constexpr auto kEventInterval = std::chrono::milliseconds(5);
// A call usually follows the last one closely: both threads look for it a
// little while before they sleep, which saves waking each other each time.
constexpr auto kCallSpin = std::chrono::microseconds(100);
constexpr auto kAnswerSpin = std::chrono::microseconds(100);

}  // namespace

std::exception_ptr GuiCalls::run(const std::function<void()>& work) {
  {
    std::lock_guard lock(mutex_);
    calls_.clear();
    finished_ = false;
    queued_error_ = nullptr;
  }
  // Written by the worker and read here only after join(), so it needs no lock.
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    {
      // Set under the lock, so that serve() cannot miss the wake-up between testing the flag and
      // going to sleep.
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    calls_arrived_.notify_one();
  });
  running_ = true;
  serve();
  worker.join();
  running_ = false;
  std::lock_guard lock(mutex_);
  return error ? error : queued_error_;
}

void GuiCalls::finish() {
  // Any call under way may be one the worker is blocked on, and serving here would then never end.
  if (running_ && calls_under_way_ == 0) serve();
}

void GuiCalls::serve() {
  Clock::time_point next_events = Clock::now();
  while (make_calls()) {
    if (Clock::now() >= next_events) {
      QCoreApplication::processEvents();
      next_events = Clock::now() + kEventInterval;
    }
    wait_for_calls(next_events);
  }
}

void GuiCalls::push(std::function<void()> call) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  calls_arrived_.notify_one();
}

void GuiCalls::post(std::function<void()> call) {
  throw_if_failed();
  push([this, call = std::move(call)] {
    try {
      call();
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!queued_error_) queued_error_ = std::current_exception();
    }
  });
}

void GuiCalls::wait_for(const std::function<void()>& call) {
  throw_if_failed();
  Answer answer;
  // The references stay valid because this function does not return before the call has set done.
  push([this, &call, &answer] {
    std::exception_ptr error;
    try {
      call();
    } catch (...) {
      error = std::current_exception();
    }
    {
      // Once the lock is released the worker may return and `answer` be gone; after that only the
      // member answered_ is touched.
      std::lock_guard lock(mutex_);
      answer.error = error;
      answer.done = true;
    }
    answered_.notify_one();
  });
  const Clock::time_point spin_until = Clock::now() + kAnswerSpin;
  std::unique_lock lock(mutex_);
  while (!answer.done && Clock::now() < spin_until) {
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
  }
  answered_.wait(lock, [&] { return answer.done; });
  if (answer.error) std::rethrow_exception(answer.error);
}

bool GuiCalls::make_calls() {
  std::unique_lock lock(mutex_);
  while (!calls_.empty()) {
    std::function<void()> call = std::move(calls_.front());
    calls_.pop_front();
    // Unlocked while the call runs, so that the worker can queue more meanwhile and the call's own
    // locking does not deadlock.
    lock.unlock();
    ++calls_under_way_;
    call();
    --calls_under_way_;
    lock.lock();
  }
  // Read under the same lock that found the queue empty, so no call is left behind.
  return !finished_;
}

void GuiCalls::wait_for_calls(Clock::time_point until) {
  const Clock::time_point spin_until = std::min(until, Clock::now() + kCallSpin);
  std::unique_lock lock(mutex_);
  while (calls_.empty() && !finished_ && Clock::now() < spin_until) {
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
  }
  calls_arrived_.wait_until(lock, until, [&] { return !calls_.empty() || finished_; });
}

void GuiCalls::throw_if_failed() {
  std::lock_guard lock(mutex_);
  // The error stays set until the next run(), so each later call throws it again.
  if (queued_error_) std::rethrow_exception(queued_error_);
}

}  // namespace ti
