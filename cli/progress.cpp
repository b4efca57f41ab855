/*
 * Draws a status line that overwrites itself on standard error, driven by the points the analysis
 * reports and erased when the object is destroyed.
 */
#include "cli/progress.h"

#include <cstdio>

namespace shearsim {

ProgressLine::ProgressLine(double duration)
    : duration_(duration), start_(std::chrono::steady_clock::now()), next_(start_ + std::chrono::seconds(1)) {}

ProgressLine::~ProgressLine() {
    if (shown_) std::fputs("\r\033[K", stderr);
}

void ProgressLine::point(const Point& p) {
    // The clock is read every 1024 points only: the loop stays as fast.
    if ((p.k & 1023) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return;
    // Counted from now, not from the missed deadline, so a slow stretch is not followed by a burst
    // of redraws.
    next_ = now + std::chrono::milliseconds(200);
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\r  %.1f / %.1f s of the record, %.1f s", p.time, duration_, elapsed);
    std::fflush(stderr);
    shown_ = true;
}

}  // namespace shearsim
