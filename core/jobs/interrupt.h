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

// What a job throws when it stops for a request; its message names the
// signal, e.g. "Interrupted (SIGINT)".
class Interrupted : public Error {
 public:
  explicit Interrupted(int signal_number);
  int signal_number() const { return signal_number_; }
  // What a program ends with when a signal stopped it: 128 + the signal's
  // number (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
  int exit_status() const { return 128 + signal_number_; }

 private:
  int signal_number_;
};

// Throws Interrupted when a request is pending.
void throw_if_interrupted();

// Makes SIGINT, SIGTERM and SIGHUP (on Windows: Ctrl+C, Ctrl+Break and the
// console closing) request an interrupt; a second one while the first is
// pending ends the program at once, as the signal would have. Signals the
// program was started with ignored (nohup) stay ignored; blocked ones are
// unblocked, so that one already pending is taken at once. SIGXFSZ is ignored,
// so that a file size limit makes a write fail ("Stream write error") and
// the job cleans up as for a full disk.
void install_interrupt_handlers();

}  // namespace ti
