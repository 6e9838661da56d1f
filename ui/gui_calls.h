#pragma once
// Calls that a worker thread makes of objects living on the user-interface
// thread. The worker hands its calls over in its own order, and the
// user-interface thread makes them in that order, processing its events
// between them so that its windows stay painted and answer the window
// manager. A call that returns something, or that must be done before the
// worker goes on, is waited for, and an exception it throws is thrown again
// in the worker; the others are queued and the worker goes on at once.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace ti {

class GuiCalls {
 public:
  // On the user-interface thread: runs `work` on a thread of its own and
  // makes its calls until it ends. Returns the exception that ended it, or
  // the one a queued call threw, if any.
  std::exception_ptr run(const std::function<void()>& work);
  // On the user-interface thread, while run() is under way further up:
  // makes the worker's calls until it ends. Returns at once when one of its
  // calls is itself further up (the closing box), since the worker waits
  // for that one.
  void finish();
  bool running() const { return running_; }

  // On the worker: queued.
  void post(std::function<void()> call);
  // On the worker: returns once the call has been made.
  void wait_for(const std::function<void()>& call);
  template <class Result, class Call>
  Result value_of(Call&& call) {
    Result result{};
    wait_for([&] { result = call(); });
    return result;
  }

 private:
  // What the worker waits for.
  struct Answer {
    bool done = false;
    std::exception_ptr error;
  };

  void serve();
  void push(std::function<void()> call);
  // Makes the calls handed over so far; false when the worker has ended
  // and there are none left.
  bool make_calls();
  void wait_for_calls(std::chrono::steady_clock::time_point until);
  void throw_if_failed();

  std::mutex mutex_;
  std::condition_variable calls_arrived_;
  std::condition_variable answered_;
  std::deque<std::function<void()>> calls_;
  bool finished_ = false;
  std::exception_ptr queued_error_;
  // User-interface thread only.
  bool running_ = false;
  int calls_under_way_ = 0;
};

}  // namespace ti
