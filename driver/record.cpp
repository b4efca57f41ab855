#include "driver/record.h"

#include <string>

namespace shearsim {

void read_record(TextInput& in, Record& record) {
    // nstep = values * div + 1 time points must fit in the lmax of the run.
    constexpr int max_values = (lmax - 1) / div;

    // 1. The record interval: an empty file has none, and an interval that is
    //    not positive would give no time axis; both end the run here, before
    //    anything is computed.
    const double interval = read_positive_double(in, {"record interval"});

    // 2.-3. The record with a zero in front, one value per line to the end.
    record.acc[0] = 0.0;
    int values = 0;
    double value = 0.0;
    while (read_double_or_end(in, value, {"record value", values + 1})) {
        if (values == max_values)
            stop_at_line(in, "more than " + std::to_string(max_values) + " record values (the capacity of a run)");
        ++values;
        record.acc[values] = value;
    }

    // 4.-5. Points and the increment of every sub-step: the difference, then
    //       / div, then / 100 (cm/s^2 to m/s^2), in this order.
    record.npt = values + 1;
    for (int k = 1; k <= record.npt - 1; ++k)
        for (int m = 1; m <= div; ++m)
            record.zz[(k - 1) * div + m - 1] =
                (record.acc[k] - record.acc[k - 1]) / static_cast<double>(div) / 100.0;

    // 6.-7. Time points and time increments.
    record.nstep = (record.npt - 1) * div + 1;
    record.dt = interval / div;
    record.dtau = record.dt * theta;
}

}  // namespace shearsim
