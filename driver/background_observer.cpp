#include "driver/background_observer.h"

#include <algorithm>
#include <cstring>

namespace shearsim {

namespace {

// Bytes of the ring: bounded, whatever the record's length.
constexpr std::size_t ring_bytes = std::size_t{1} << 20;

// A slot: k, time, record point, ground acceleration, then the five story
// vectors of the point. A slot whose k is negative ends the stream.
constexpr std::size_t header = 4;

// Points handed over between two wakes of the thread.
constexpr std::uint32_t wake_batch = 64;

}  // namespace

BackgroundObserver::BackgroundObserver(PointObserver& inner, int n)
    : inner_(inner),
      n_(n),
      stride_(header + 5 * static_cast<std::size_t>(n)),
      capacity_(static_cast<std::uint32_t>(std::max<std::size_t>(4 * wake_batch, ring_bytes / sizeof(double) / stride_))),
      ring_(std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(capacity_) * stride_)),
      thread_([this] { consume(); }) {}

BackgroundObserver::~BackgroundObserver() { finish(); }

double* BackgroundObserver::free_slot() {
    const std::uint32_t head = head_.load(std::memory_order_relaxed);
    // Wait for room; the thread wakes this side after every batch it takes.
    for (std::uint32_t tail = tail_.load(std::memory_order_acquire); head - tail == capacity_;
         tail = tail_.load(std::memory_order_acquire)) {
        tail_.wait(tail, std::memory_order_acquire);
    }
    return slot(head);
}

void BackgroundObserver::publish(bool wake) {
    const std::uint32_t head = head_.load(std::memory_order_relaxed) + 1;
    head_.store(head, std::memory_order_release);
    // The thread is woken for batches of points, not for each one: a wake
    // costs more than formatting a line. The ring holds many batches, so a
    // full ring has always woken it.
    if (wake || head % wake_batch == 0) head_.notify_one();
}

void BackgroundObserver::point(const Point& p) {
    if (failed_.load(std::memory_order_acquire)) throw *failure_;
    double* s = free_slot();
    s[0] = static_cast<double>(p.k);
    s[1] = p.time;
    s[2] = p.record_point ? 1.0 : 0.0;
    s[3] = p.ddx0;
    const std::size_t n = static_cast<std::size_t>(n_);
    std::memcpy(s + header, p.ddx, n * sizeof(double));
    std::memcpy(s + header + n, p.dx, n * sizeof(double));
    std::memcpy(s + header + 2 * n, p.x, n * sizeof(double));
    std::memcpy(s + header + 3 * n, p.disp, n * sizeof(double));
    std::memcpy(s + header + 4 * n, p.q, n * sizeof(double));
    publish(false);
}

void BackgroundObserver::consume() {
    const std::size_t n = static_cast<std::size_t>(n_);
    std::uint32_t tail = 0;
    for (;;) {
        const std::uint32_t head = head_.load(std::memory_order_acquire);
        if (head == tail) {
            head_.wait(tail, std::memory_order_acquire);
            continue;
        }
        for (; tail != head; ++tail) {
            const double* s = slot(tail);
            if (s[0] < 0) {  // the end: every point before it is done
                tail_.store(tail + 1, std::memory_order_release);
                tail_.notify_one();
                return;
            }
            if (!failed_.load(std::memory_order_relaxed)) {
                const Point p{static_cast<int>(s[0]),
                              s[1],
                              n_,
                              s[2] != 0.0,
                              s + header,
                              s + header + n,
                              s + header + 2 * n,
                              s + header + 3 * n,
                              s + header + 4 * n,
                              s[3]};
                try {
                    inner_.point(p);
                } catch (const RunStopped& stop) {
                    // Later points are taken and dropped, so the loop never
                    // waits on a thread that has stopped writing.
                    failure_ = stop;
                    failed_.store(true, std::memory_order_release);
                }
            }
        }
        tail_.store(tail, std::memory_order_release);
        tail_.notify_one();
    }
}

std::optional<RunStopped> BackgroundObserver::finish() {
    if (thread_.joinable()) {
        free_slot()[0] = -1;
        publish(true);
        thread_.join();
    }
    if (failed_.load(std::memory_order_acquire)) return failure_;
    return std::nullopt;
}

}  // namespace shearsim
