#include "driver/interrupt.h"

#include <csignal>

namespace shearsim {

namespace {

// Written only by the handler below; lock-free, so safe to touch there.
std::atomic<int> interrupt_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_interrupt(int signal) {
    interrupt_signal.store(signal, std::memory_order_relaxed);
    // The next one takes the default action: a run that does not stop can
    // still be ended.
    std::signal(signal, SIG_DFL);
}

}  // namespace

const std::atomic<int>* catch_interrupts() {
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    return &interrupt_signal;
}

}  // namespace shearsim
