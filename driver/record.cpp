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

void derive_increments(Record& record, int div, int rest_points) {
    // 4.-5. Points; the increment of every sub-step is formed by
    //       ground_increment when the step loop reaches it.
    record.npt = static_cast<int>(record.acc.size()) + rest_points;
    record.div = div;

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
