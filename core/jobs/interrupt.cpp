#include "core/jobs/interrupt.h"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

namespace ti {
namespace {

std::atomic<int> pending{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler sets it");

#ifdef _WIN32
BOOL WINAPI on_console_event(DWORD event) {
  const bool closing =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (!closing && event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (interrupt_requested() != 0 && !closing) return FALSE;  // the second one: the system's own handling
  request_interrupt(closing ? SIGTERM : SIGINT);
  // The system ends the program as soon as this returns from a closing
  // console: the job gets the time the system gives to clean up.
  if (closing) Sleep(10000);
  return TRUE;
}
#else
extern "C" void ti_interrupt_on_signal(int signal_number) {
  if (interrupt_requested() != 0) {
    // The second one ends the program as the signal does, once this returns.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  request_interrupt(signal_number);
}
#endif

}  // namespace

void request_interrupt(int signal_number) noexcept {
  pending.store(signal_number, std::memory_order_relaxed);
}
int interrupt_requested() noexcept { return pending.load(std::memory_order_relaxed); }
void clear_interrupt() noexcept { pending.store(0, std::memory_order_relaxed); }

Interrupted::Interrupted(int signal_number)
    : Error(interrupted_text(signal_number)), signal_number_(signal_number) {}

void throw_if_interrupted() {
  if (const int s = interrupt_requested(); s != 0) throw Interrupted(s);
}

void install_interrupt_handlers() {
#ifdef _WIN32
  SetConsoleCtrlHandler(on_console_event, TRUE);
#else
  sigset_t handled;
  sigemptyset(&handled);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = ti_interrupt_on_signal;
    sigemptyset(&action.sa_mask);
    // Reads and writes under way go on; the job looks at the request between files.
    action.sa_flags = SA_RESTART;
    sigaction(s, &action, nullptr);
    sigaddset(&handled, s);
  }
  // Started with them blocked, the program would never hear them; one
  // already pending is taken now.
  pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace ti
