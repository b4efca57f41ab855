// SIGINT and SIGTERM as a request to end the run after the step in
// progress, with every completed result kept.
#pragma once

#include <atomic>

namespace shearsim {

// Installs handlers for SIGINT and SIGTERM that raise the returned flag to
// the signal's number. The flag belongs to the process, as signals do; a
// second signal of either kind ends the process at once, as usual, after
// removing the temporary files of its unfinished outputs. A system call
// blocked when the signal comes (the opening of a FIFO, a read) returns
// rather than resuming, so that a reader can notice the request.
const std::atomic<int>* catch_interrupts();

// The signal that asked the process to end, or 0.
int interrupt_requested();

// "SIGINT", "SIGTERM" or "a signal".
const char* signal_name(int signal);

}  // namespace shearsim
