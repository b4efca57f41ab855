// The background observer hands every point on, in order and unchanged, and
// a failure of the observer behind it reaches the loop.
#include <gtest/gtest.h>

#include <vector>

#include "driver/background_observer.h"

namespace shearsim {
namespace {

// Keeps what it is given; fails at point `fail_at` when that is not 0.
class Recorder : public PointObserver {
public:
    // Both tests number their points from 2, so the default of 0 matches no point and the recorder
    // then takes everything.
    explicit Recorder(int fail_at = 0) : fail_at_(fail_at) {}
    void point(const Point& p) override {
        // The throw comes before the push, so the failing point itself is not among those seen.
        if (p.k == fail_at_) throw RunStopped{status_input_error, "out.csv: write failed (test)"};
        // Numbers are copied out, not pointers, because the caller refills the arrays behind the
        // point for the next k.
        seen.push_back({static_cast<double>(p.k), p.time, p.record_point ? 1.0 : 0.0, p.ddx0, p.ddx[0],
                        p.dx[1], p.x[2], p.disp[0], p.q[2]});
    }
    std::vector<std::vector<double>> seen;

private:
    int fail_at_;
};

Point point_of(int k, std::vector<double>& v) {
    // No value repeats between points: k 2 gives 200 to 214 and k 3 gives 300 to 314, so a stale
    // or shifted entry shows up in the comparison.
    for (std::size_t j = 0; j < v.size(); ++j) v[j] = k * 100.0 + static_cast<double>(j);
    return Point{k, k * 0.01, 3, k % 2 == 0, v.data(), v.data() + 3, v.data() + 6, v.data() + 9, v.data() + 12, -k * 1.5};
}

TEST(BackgroundObserver, HandsOnEveryPointInOrder) {
    Recorder direct;
    Recorder behind;
    {
        BackgroundObserver background(behind, 3);
        std::vector<double> v(15);
        for (int k = 2; k <= 50000; ++k) {
            // The point refers to v, which the next pass overwrites.
            const Point p = point_of(k, v);
            direct.point(p);
            background.point(p);
        }
        EXPECT_FALSE(background.finish().has_value());
    }
    EXPECT_EQ(behind.seen, direct.seen);
}

TEST(BackgroundObserver, AFailureReachesTheLoopAndNothingAfterItIsHandedOn) {
    Recorder behind(700);
    BackgroundObserver background(behind, 3);
    std::vector<double> v(15);
    int thrown_at = 0;
    try {
        // The failure may surface in a call later than point 700; the test only asks that it does
        // before the loop ends.
        for (int k = 2; k <= 100000; ++k) background.point(point_of(k, v));
    } catch (const RunStopped& stop) {
        thrown_at = 1;
        EXPECT_EQ(stop.message, "out.csv: write failed (test)");
    }
    EXPECT_EQ(thrown_at, 1) << "the loop must learn of the failure";
    const std::optional<RunStopped> failure = background.finish();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->status, status_input_error);
    // Points 2 to 699 make 698.
    ASSERT_EQ(behind.seen.size(), 698u);
    EXPECT_EQ(behind.seen.back()[0], 699.0);
}

}  // namespace
}  // namespace shearsim
