// The classic record: the interval on line 1, then one value a line in
// cm/s^2, read by the same free-format reads as the classic program, with no
// limit on the number of values.
#include <string>

#include "driver/text_input.h"
#include "records/record_text.h"

namespace shearsim::record_text {

GroundMotion read_wave(const std::string& name, std::string text, const RecordOptions& options) {
    check_stated_units(name, 0, AccelerationUnit::cm_s2, options);
    TextInput in{name, std::move(text)};
    const double interval = read_double(in, {"record interval"});
    check_stated_interval(name, in.line, interval, options);
    GroundMotion record{name, RecordFormat::wave, AccelerationUnit::cm_s2, interval, {}};
    double value = 0.0;
    while (read_double_or_end(in, value, {"record value", static_cast<int>(record.values.size()) + 1}))
        record.values.push_back(value);
    return record;
}

}  // namespace shearsim::record_text
