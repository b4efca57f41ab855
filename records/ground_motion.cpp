#include "records/ground_motion.h"

#include <cmath>
#include <stdexcept>

#include "common/shearsim.h"
#include "driver/text_input.h"
#include "records/record_text.h"
#include "records/spectrum.h"

namespace shearsim {

namespace {

void check_target(double target_g, const char* what) {
    if (!(target_g > 0.0) || !std::isfinite(target_g))
        throw std::invalid_argument(std::string("the target ") + what + " must be a positive number of g, not " +
                                    record_text::shortest(target_g));
}

}  // namespace

GroundMotion read_ground_motion(const std::string& path, const RecordOptions& options) {
    return parse_ground_motion(path, read_whole_file(path), options);
}

GroundMotion parse_ground_motion(const std::string& name, std::string text, const RecordOptions& options) {
    using namespace record_text;
    // A byte-order mark written by some editors is not part of the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);

    RecordFormat format = options.format;
    if (format == RecordFormat::automatic) {
        std::optional<RecordFormat> found = detect_format(text, options);
        if (!found) stop(name, 0, "cannot tell the record format; name it with --format");
        format = *found;
    }
    switch (format) {
    case RecordFormat::wave: return read_wave(name, std::move(text), options);
    case RecordFormat::at2: return read_at2(name, text, options);
    case RecordFormat::smc: return read_smc(name, text, options);
    case RecordFormat::table: return read_table(name, text, options);
    case RecordFormat::automatic: break;
    }
    stop(name, 0, "cannot tell the record format; name it with --format");
}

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

std::optional<AccelerationUnit> parse_unit(std::string_view name) {
    if (name == "g") return AccelerationUnit::g;
    if (name == "m/s2" || name == "m/s^2") return AccelerationUnit::m_s2;
    if (name == "cm/s2" || name == "cm/s^2") return AccelerationUnit::cm_s2;
    return std::nullopt;
}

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
    for (double value : record.values) peak = std::fmax(peak, std::fabs(value));
    return peak / standard_gravity;
}

GroundMotion scaled(const GroundMotion& record, double factor) {
    GroundMotion result = record;
    for (double& value : result.values) value = value * factor;
    return result;
}

double factor_for_pga(const GroundMotion& record, double target_g) {
    check_target(target_g, "PGA");
    const double pga = peak_ground_acceleration_g(record);
    if (!(pga > 0.0) || !std::isfinite(pga))
        record_text::stop(record.path, 0,
                          "the record's PGA is " + record_text::shortest(pga) + " g; it cannot be scaled to " +
                              record_text::shortest(target_g) + " g");
    return target_g / pga;
}

double factor_for_psa(const GroundMotion& record, double period, double target_g, double damping) {
    check_target(target_g, "PSa");
    const double psa = pseudo_spectral_acceleration_g(record, period, damping);
    if (!(psa > 0.0) || !std::isfinite(psa))
        record_text::stop(record.path, 0,
                          "the record's PSa at T = " + record_text::shortest(period) + " s is " +
                              record_text::shortest(psa) + " g; it cannot be scaled to " +
                              record_text::shortest(target_g) + " g");
    return target_g / psa;
}

}  // namespace shearsim
