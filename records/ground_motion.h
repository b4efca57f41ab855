// Ground-motion records in the formats engineers bring (the classic record,
// PEER .AT2, USGS SMC, plain tables), turned into the record an analysis
// takes, and scaled.
//
// A record is an interval and a list of ground accelerations in cm/s^2, read
// as the classic record is: the ground acceleration is 0 at time 0 and
// values[k] is reached at time (k + 1) * interval, the motion being linear
// between these points.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/option_names.h"

namespace shearsim {

// Standard gravity in cm/s^2, exactly.
constexpr double standard_gravity = 980.665;

enum class RecordFormat { automatic, wave, at2, smc, table };
enum class AccelerationUnit { g, m_s2, cm_s2 };

// What the caller knows about a record file beyond its content.
//
//   format  the file's format, or automatic to tell it from the content
//   units   the units of the values where the file does not state them
//           (an .AT2 header without units, a table); a file that states other
//           units is an error
//   dt      the interval of a one-column table; for every other file it must
//           agree with the interval the file gives
//   caller  how the messages name these options (--format, format=, 'format')
struct RecordOptions {
    RecordFormat format = RecordFormat::automatic;
    std::optional<AccelerationUnit> units;
    std::optional<double> dt;
    Caller caller = Caller::command_line;
};

struct GroundMotion {
    std::string path;             // the file, as messages name it
    RecordFormat format;          // the format read, never automatic
    AccelerationUnit units;       // the units of the file's values
    double interval;              // s
    std::vector<double> values;   // cm/s^2; values[k] at time (k + 1) * interval
    std::string warning;          // what the reading passed over, for the user ("" when nothing)
};

// The record intervals an analysis and a spectrum take, s: beyond them the
// method's constants (1 / dt^2) lose their meaning.
constexpr double shortest_record_interval = 1e-6;
constexpr double longest_record_interval = 1000.0;

// Ends the run (RunStopped{status_input_error}, "name: the record interval
// must be from 1e-06 to 1000 s, found X") for an interval outside them.
void check_record_interval(const std::string& name, double interval);

// Reads the record file `path` (RecordFormat::automatic: the format is told
// from the content). Every failure throws RunStopped{status_input_error,
// "path:line: what was expected, found what"}; a file whose format cannot be
// told: "path: cannot tell the record format; name it with --format" (or
// format=, 'format', as options.caller names it); a
// file without a single value: "path: the record holds no values".
GroundMotion read_ground_motion(const std::string& path, const RecordOptions& options);

// The same, for a file already in memory, named `name` in the messages.
GroundMotion parse_ground_motion(const std::string& name, std::string text, const RecordOptions& options);

// Names as the command line writes them: auto, wave, at2, smc, table; and
// g, m/s2, cm/s2 (parse_unit also takes m/s^2 and cm/s^2). Unknown names give
// no value.
std::optional<RecordFormat> parse_record_format(std::string_view name);
std::string_view format_name(RecordFormat format);
std::optional<AccelerationUnit> parse_unit(std::string_view name);
std::string_view unit_name(AccelerationUnit units);

// The largest magnitude of the record, in g (0 for a record without values).
double peak_ground_acceleration_g(const GroundMotion& record);

// The record with every value multiplied by `factor` (one multiplication each).
GroundMotion scaled(const GroundMotion& record, double factor);

// The factor that brings the record's peak ground acceleration to `target_g`,
// or its 5%-damped (or `damping`) pseudo-spectral acceleration at `period` to
// `target_g`: target / the record's own value. A record whose value is 0
// cannot be scaled: RunStopped{status_input_error}. A target that is not a
// positive finite number: std::invalid_argument.
double factor_for_pga(const GroundMotion& record, double target_g);
double factor_for_psa(const GroundMotion& record, double period, double target_g, double damping = 0.05);

}  // namespace shearsim
