// Hands the points of the step loop to another observer on a thread of its
// own, so that formatting and writing results overlap with the integration.
// The inner observer sees the same points in the same order, with the same
// values, as it would in the loop itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "integrators/analysis.h"

namespace shearsim {

class BackgroundObserver : public PointObserver {
public:
    // Starts the thread; `inner` must outlive this object. n is the number
    // of stories of every point it will be given.
    BackgroundObserver(PointObserver& inner, int n);
    // Waits for every point handed over, as finish() does, but keeps any
    // failure to itself.
    ~BackgroundObserver() override;

    // Copies the point into the ring, waiting while the ring is full. Throws
    // the inner observer's RunStopped once the thread has met it: the loop
    // then stops as it would have, had the observer run inside it.
    void point(const Point& p) override;

    // Waits until the inner observer has had every point handed over and
    // ends the thread. Returns the inner observer's failure, if it had one.
    std::optional<RunStopped> finish();

private:
    void consume();
    double* free_slot();  // the slot of the next point, once there is room
    void publish(bool wake);  // hands that slot over; wake: wake the thread now
    double* slot(std::uint32_t index) { return ring_.get() + static_cast<std::size_t>(index % capacity_) * stride_; }

    PointObserver& inner_;
    int n_;
    std::size_t stride_;     // doubles per point
    std::uint32_t capacity_; // points in the ring
    std::unique_ptr<double[]> ring_;

    // Points handed over and points consumed, counting on past the ring's
    // size (unsigned wrap-around keeps their difference right).
    alignas(64) std::atomic<std::uint32_t> head_{0};
    alignas(64) std::atomic<std::uint32_t> tail_{0};
    std::atomic<bool> failed_{false};
    std::optional<RunStopped> failure_;  // written by the thread before failed_
    std::thread thread_;
};

}  // namespace shearsim
