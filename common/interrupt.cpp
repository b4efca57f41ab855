#include "common/interrupt.h"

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

void catch_signal(int signal) {
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked open or read returns EINTR, so that a reader
    // can notice the request.
    action.sa_flags = 0;
    sigaction(signal, &action, nullptr);
}

}  // namespace

const std::atomic<int>* catch_interrupts() {
    catch_signal(SIGINT);
    catch_signal(SIGTERM);
    return &interrupt_signal;
}

int interrupt_requested() { return interrupt_signal.load(std::memory_order_relaxed); }

const char* signal_name(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

}  // namespace shearsim
