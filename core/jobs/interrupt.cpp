#include "core/jobs/interrupt.h"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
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
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void ti_interrupt_on_signal(int signal_number) {
  if (interrupt_requested() != 0) {
    // The second one ends the program as the signal does, once this returns.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  request_interrupt(signal_number);
}

// The pipe of the one SignalPipe there may be; the handler writes to its end [1].
int signal_pipe[2] = {-1, -1};

extern "C" void ti_wake_on_signal(int signal_number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &byte, 1);
  errno = saved;
}

// What each signal did before the handlers came, to put back.
struct Earlier {
  struct sigaction actions[std::size(kSignals)];
  bool replaced[std::size(kSignals)] = {};
  sigset_t mask;
};

// Gives each signal that is not ignored `handler` (with `flags` besides
// SA_RESTART: reads and writes under way go on, the job looks at the request
// between files), unblocks them and ignores SIGXFSZ.
void take_signals(void (*handler)(int), int flags, Earlier* earlier = nullptr) {
  sigset_t handled;
  sigemptyset(&handled);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction old {};
    if (sigaction(kSignals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | flags;
    if (sigaction(kSignals[i], &action, nullptr) != 0) continue;
    sigaddset(&handled, kSignals[i]);
    if (earlier) {
      earlier->actions[i] = old;
      earlier->replaced[i] = true;
    }
  }
  // Started with them blocked, the program would never hear them; one
  // already pending is taken now.
  sigset_t* const mask = earlier ? &earlier->mask : nullptr;
  pthread_sigmask(SIG_UNBLOCK, &handled, mask);
  std::signal(SIGXFSZ, SIG_IGN);
}

Earlier before_signal_pipe;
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
  take_signals(ti_interrupt_on_signal, 0);
#endif
}

#ifdef _WIN32
SignalPipe::SignalPipe() = default;
SignalPipe::~SignalPipe() = default;
int SignalPipe::fd() const { return -1; }
std::vector<int> SignalPipe::take() { return {}; }
#else
SignalPipe::SignalPipe() {
  if (pipe(signal_pipe) != 0) return;
  for (const int end : signal_pipe) {
    fcntl(end, F_SETFD, FD_CLOEXEC);
    fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
  }
  take_signals(ti_wake_on_signal, static_cast<int>(SA_RESETHAND), &before_signal_pipe);
}

SignalPipe::~SignalPipe() {
  Earlier& earlier = before_signal_pipe;
  sigset_t blocked_before;
  sigemptyset(&blocked_before);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (!earlier.replaced[i]) continue;
    sigaction(kSignals[i], &earlier.actions[i], nullptr);
    earlier.replaced[i] = false;
    if (sigismember(&earlier.mask, kSignals[i]) == 1) sigaddset(&blocked_before, kSignals[i]);
  }
  pthread_sigmask(SIG_BLOCK, &blocked_before, nullptr);
  for (int& end : signal_pipe) {
    if (end >= 0) close(end);
    end = -1;
  }
}

int SignalPipe::fd() const { return signal_pipe[0]; }

std::vector<int> SignalPipe::take() {
  std::vector<int> received;
  unsigned char byte = 0;
  while (signal_pipe[0] >= 0 && read(signal_pipe[0], &byte, 1) == 1) received.push_back(byte);
  return received;
}
#endif

}  // namespace ti
