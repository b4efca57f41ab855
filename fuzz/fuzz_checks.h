// What every fuzz target checks beyond the sanitizers: a broken promise of a
// reader aborts, and libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/shearsim.h"

namespace shearsim::fuzz {

inline void require(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

// A read that stops the run stops it as an input error, with one short line
// of printable ASCII that begins with the file's name.
inline void check_stop(const RunStopped& stop, const std::string& file) {
    require(stop.status == status_input_error, "a read stops with the input-error status");
    require(stop.message.starts_with(file + ":"), "the message begins with the file's name");
    require(stop.message.size() < 400, "the message is short");
    for (char c : stop.message) require(c >= 0x20 && c < 0x7f, "the message is printable ASCII");
}

}  // namespace shearsim::fuzz
