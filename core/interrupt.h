#pragma once
// A request to stop the running job: made by a signal handler, the window or
// another thread, read by the jobs between one file and the next. A job that
// sees it removes its temporaries, leaves every final name as it was or
// complete, and throws Interrupted.
#include "core/messages.h"

namespace ti {

// Safe to call from a signal handler. `signal_number` says why (SIGINT,
// SIGTERM, SIGHUP, or any non-zero value of the caller's choice).
void request_interrupt(int signal_number) noexcept;
// The reason given to the pending request, 0 when there is none.
int interrupt_requested() noexcept;
void clear_interrupt() noexcept;

// What a job throws when it stops for a request.
class Interrupted : public Error {
 public:
  explicit Interrupted(int signal_number);
  int signal_number() const { return signal_number_; }

 private:
  int signal_number_;
};

// Throws Interrupted when a request is pending.
void throw_if_interrupted();

}  // namespace ti
