/*
 * Holds one pending signal number for the whole process, 0 meaning none. A later request replaces
 * an earlier one, and throwing does not reset it: it stays pending until clear_interrupt.
 */
#include "core/interrupt.h"

#include <atomic>
#include <string>

namespace ti {
namespace {
std::atomic<int> pending{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler sets it");
}  // namespace

// Relaxed order suffices, as the number itself is all that is passed.
void request_interrupt(int signal_number) noexcept { pending.store(signal_number, std::memory_order_relaxed); }
int interrupt_requested() noexcept { return pending.load(std::memory_order_relaxed); }
void clear_interrupt() noexcept { pending.store(0, std::memory_order_relaxed); }

Interrupted::Interrupted(int signal_number)
    : Error("Interrupted (signal " + std::to_string(signal_number) + ")"), signal_number_(signal_number) {}

void throw_if_interrupted() {
  if (const int s = interrupt_requested(); s != 0) throw Interrupted(s);
}

}  // namespace ti
