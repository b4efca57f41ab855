#include "driver/record.h"

#include <string>

namespace shearsim {

void read_record_values(TextInput& in, Record& record, std::size_t max_values) {
    // 1. The record interval: an empty file has none, and an interval that is
    //    not positive would give no time axis; both end the run here, before
    //    anything is computed.
    record.interval = read_positive_double(in, {"record interval"});

    // 2.-3. The record with a zero in front, one value per line to the end.
    record.acc.assign(1, 0.0);
    double value = 0.0;
    while (read_double_or_end(in, value, {"record value", static_cast<int>(record.acc.size())})) {
        if (record.acc.size() - 1 == max_values)
            stop_at_line(in, "more than " + std::to_string(max_values) + " record values (the capacity of a run)");
        record.acc.push_back(value);
    }
}

void derive_increments(Record& record, int div) {
    // 4.-5. Points and the increment of every sub-step: the difference, then
    //       / div, then / 100 (cm/s^2 to m/s^2), in this order.
    record.npt = static_cast<int>(record.acc.size());
    record.div = div;
    record.zz.assign(static_cast<std::size_t>(record.npt - 1) * div, 0.0);
    for (int k = 1; k <= record.npt - 1; ++k)
        for (int m = 1; m <= div; ++m)
            record.zz[static_cast<std::size_t>(k - 1) * div + m - 1] =
                (record.acc[k] - record.acc[k - 1]) / static_cast<double>(div) / 100.0;

    // 6.-7. Time points and time increments.
    record.nstep = (record.npt - 1) * div + 1;
    record.dt = record.interval / div;
    record.dtau = record.dt * theta;
}

void read_record(TextInput& in, Record& record) {
    read_record_values(in, record, classic_record_values);
    derive_increments(record, 1);
}

}  // namespace shearsim
