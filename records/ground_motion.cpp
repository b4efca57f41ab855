/*
 * Turns a record's text into a GroundMotion and works out the factors that scale it to a target
 * intensity. Reading goes from the file through format detection to one reader per format, and the
 * checks shared by the formats run on the result. Scaling takes two steps: a factor_for function
 * measures the record and returns a multiplier, and scaled applies it to a copy. Problems with a
 * record are reported through record_text::stop, while a bad target throws std::invalid_argument.
 */
#include "records/ground_motion.h"

#include <cmath>
#include <stdexcept>

#include "common/number_text.h"
#include "common/shearsim.h"
#include "common/text_input.h"
#include "records/record_text.h"
#include "records/spectrum.h"

namespace shearsim {

namespace {

// Written as a negated comparison so that NaN is refused along with zero and negatives; infinity
// passes that test and needs the second one.
void check_target(double target_g, const char* what) {
    if (!(target_g > 0.0) || !std::isfinite(target_g))
        throw std::invalid_argument(std::string("the target ") + what + " must be a positive number of g, not " +
                                    number_text(target_g));
}

}  // namespace

void check_record_interval(const std::string& name, double interval) {
    // Zero, negative and NaN intervals stop here with their own message; the range test below
    // includes both limits.
    if (!(interval > 0.0))
        record_text::stop(name, 0, "the record interval must be positive, found " + number_text(interval));
    if (!(interval >= shortest_record_interval && interval <= longest_record_interval))
        record_text::stop(name, 0,
                          "the record interval must be from " + number_text(shortest_record_interval) + " to " +
                              number_text(longest_record_interval) + " s, found " + number_text(interval));
}

// The path also serves as the record's name, which the readers put in their messages.
GroundMotion read_ground_motion(const std::string& path, const RecordOptions& options) {
    return parse_ground_motion(path, read_whole_file(path, input_size_limit()), options);
}

// Takes the text by value so that the mark can be erased in place and the buffer handed on. The
// erasing has to come before detection, which would otherwise miss a '#' or a number at the very
// start.
GroundMotion parse_ground_motion(const std::string& name, std::string text, const RecordOptions& options) {
    using namespace record_text;
    // A byte-order mark written by some editors is not part of the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);

    RecordFormat format = options.format;
    if (format == RecordFormat::automatic) {
        // The caller's options matter here as well as the text: a first line holding just 0.01 is
        // detected as wave, but with an interval in options.dt it is ambiguous and the caller must
        // name the format.
        std::optional<RecordFormat> found = detect_format(text, options);
        if (!found)
            stop(name, 0, "cannot tell the record format; name it with " + option_name(options.caller, Option::format));
        format = *found;
    }
    GroundMotion record;
    switch (format) {
    // The buffer is moved into this reader, so text must not be used after the switch.
    case RecordFormat::wave: record = read_wave(name, std::move(text), options); break;
    case RecordFormat::at2: record = read_at2(name, text, options); break;
    case RecordFormat::smc: record = read_smc(name, text, options); break;
    case RecordFormat::table: record = read_table(name, text, options); break;
    case RecordFormat::automatic:
        stop(name, 0, "cannot tell the record format; name it with " + option_name(options.caller, Option::format));
    }
    // A record without values would run as an analysis of no steps.
    if (record.values.empty()) stop(name, 0, "the record holds no values");
    // Runs after the reader so that the same limits hold whichever format supplied the interval;
    // read_at2 by itself accepts any positive finite DT.
    check_record_interval(name, record.interval);
    return record;
}

// Compares against format_name, so both directions share one spelling. A new format has to be
// added to this list as well as to that switch, or its name will not be recognised.
std::optional<RecordFormat> parse_record_format(std::string_view name) {
    for (RecordFormat format : {RecordFormat::automatic, RecordFormat::wave, RecordFormat::at2, RecordFormat::smc,
                                RecordFormat::table})
        if (name == format_name(format)) return format;
    return std::nullopt;
}

std::string_view format_name(RecordFormat format) {
    switch (format) {
    case RecordFormat::automatic: return "auto";
    case RecordFormat::wave: return "wave";
    case RecordFormat::at2: return "at2";
    case RecordFormat::smc: return "smc";
    case RecordFormat::table: return "table";
    }
    return "?";
}

// Case matters: "g" is accepted and "G" is not, unlike in AT2 headings, which are put in upper
// case first. Callers must handle the empty result.
std::optional<AccelerationUnit> parse_unit(std::string_view name) {
    if (name == "g") return AccelerationUnit::g;
    if (name == "m/s2" || name == "m/s^2") return AccelerationUnit::m_s2;
    if (name == "cm/s2" || name == "cm/s^2") return AccelerationUnit::cm_s2;
    return std::nullopt;
}

// Returns the first of the spellings parse_unit accepts, so a printed unit can be read back.
std::string_view unit_name(AccelerationUnit units) {
    switch (units) {
    case AccelerationUnit::g: return "g";
    case AccelerationUnit::m_s2: return "m/s2";
    case AccelerationUnit::cm_s2: return "cm/s2";
    }
    return "?";
}

double peak_ground_acceleration_g(const GroundMotion& record) {
    double peak = 0.0;
    // fmax returns the other operand when one is NaN, so NaN values are passed over; an infinite
    // value does reach the result. An empty record gives 0.
    for (double value : record.values) peak = std::fmax(peak, std::fabs(value));
    return peak / standard_gravity;
}

GroundMotion scaled(const GroundMotion& record, double factor) {
    // The copy keeps the interval and the other fields, so only amplitudes change and the caller's
    // record stays as it was.
    GroundMotion result = record;
    for (double& value : result.values) value = value * factor;
    return result;
}

double factor_for_pga(const GroundMotion& record, double target_g) {
    check_target(target_g, "PGA");
    const double pga = peak_ground_acceleration_g(record);
    // A record of zeros has a PGA of 0 and no factor could raise it; this also keeps the division
    // below from dividing by zero.
    if (!(pga > 0.0) || !std::isfinite(pga))
        record_text::stop(record.path, 0,
                          "the record's PGA is " + number_text(pga) + " g; it cannot be scaled to " +
                              number_text(target_g) + " g");
    // A PGA of 0.25 g and a target of 0.5 g give 2. A tiny but positive PGA can still overflow the
    // quotient: 1 / 1e-310 is infinite, hence the next test.
    const double factor = target_g / pga;
    if (!std::isfinite(factor))
        record_text::stop(record.path, 0,
                          "the record's PGA is " + number_text(pga) + " g, too small to be scaled to " +
                              number_text(target_g) + " g");
    return factor;
}

// One division is enough because the response of a linear oscillator grows in proportion to its
// input. The factor holds only for the period and damping given here.
double factor_for_psa(const GroundMotion& record, double period, double target_g, double damping) {
    check_target(target_g, "PSa");
    const double psa = pseudo_spectral_acceleration_g(record, period, damping);
    if (!(psa > 0.0) || !std::isfinite(psa))
        record_text::stop(record.path, 0,
                          "the record's PSa at T = " + number_text(period) + " s is " +
                              number_text(psa) + " g; it cannot be scaled to " +
                              number_text(target_g) + " g");
    // A PSa of 0.8 g and a target of 0.4 g give 0.5.
    const double factor = target_g / psa;
    if (!std::isfinite(factor))
        record_text::stop(record.path, 0,
                          "the record's PSa at T = " + number_text(period) + " s is " + number_text(psa) +
                              " g, too small to be scaled to " + number_text(target_g) + " g");
    return factor;
}

}  // namespace shearsim
