#pragma once
// A request to stop the running job: made by a signal handler, the window or
// another thread, read by the jobs between one file and the next. A job that
// sees it removes its temporaries, leaves every final name as it was or
// complete, and throws Interrupted.
#include <vector>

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

// How both programs hear SIGINT, SIGTERM and SIGHUP. Signals the program was
// started with ignored (nohup) stay ignored; blocked ones are unblocked, so
// that one already pending is taken at once. SIGXFSZ is ignored, so that a
// file size limit makes a write fail ("Stream write error") and the job
// cleans up as for a full disk.

// The command line's: each (on Windows: Ctrl+C, Ctrl+Break and the console
// closing) requests an interrupt; a second one while the first is pending
// ends the program at once, as the signal would have.
void install_interrupt_handlers();

// The window's, for as long as this lives: each writes its number, one byte,
// into a pipe whose reading end the event loop watches (fd()), and a second
// one of the same kind ends the program at once, the system's own way. When
// it goes, the signals' earlier handling comes back. One at a time; on
// Windows, and should the pipe fail, there is nothing to watch (fd() is -1).
class SignalPipe {
 public:
  SignalPipe();
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  int fd() const;
  // The signals received since the last call, in the order they came.
  std::vector<int> take();
};

}  // namespace ti
