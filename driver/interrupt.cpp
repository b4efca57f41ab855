#include "driver/interrupt.h"

#include <csignal>

#include "common/output_file.h"

namespace shearsim {

namespace {

// Written only by the handler below; lock-free, so safe to touch there.
std::atomic<int> interrupt_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_interrupt(int signal) {
    // A second signal ends the process at once, as usual, so that a run that
    // does not stop can still be ended; it takes no half-written file along.
    if (interrupt_signal.exchange(signal, std::memory_order_relaxed) != 0) {
        remove_temporary_outputs();
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

}  // namespace

const std::atomic<int>* catch_interrupts() {
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    return &interrupt_signal;
}

}  // namespace shearsim
