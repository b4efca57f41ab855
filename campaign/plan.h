// A campaign plan: the decks, the records and the intensities of a study,
// as the engineer writes them in a TOML file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/ground_motion.h"
#include "results/analysis_run.h"

namespace shearsim {

// A file or glob of the plan with the line that names it, for messages.
struct PlanPath {
    std::string pattern;  // as written, relative to the plan's folder unless absolute
    int line = 0;
};

// One entry of `records`: a file or glob and how its files are read.
struct PlanRecord {
    PlanPath path;
    RecordOptions options;
};

// The intensity measure of stripes or of an IDA.
enum class Measure { scale, pga, sa_t1 };

struct Stripes {
    Measure measure = Measure::scale;
    std::vector<double> values;  // in the order written, all different
};

// Hunt and fill: from `start` up by `step` (each step `step_growth` times the
// one before) until collapse, then bisection until the gap between the last
// non-collapse and the first collapse is below `precision`; at most
// `max_runs` analyses per record.
struct IdaSettings {
    Measure measure = Measure::sa_t1;
    double start = 0;
    double step = 0;
    double step_growth = 1;
    double collapse_drift_ratio = 0.10;  // a peak story drift ratio at or above it is collapse
    double precision = 0;
    int max_runs = 20;
    double mce_intensity = 0;  // the MCE intensity of the margin ratio, in the measure's unit; 0: none
};

struct Plan {
    std::string name;  // the plan file, as messages name it
    bool lines = true;  // messages name the line of the plan ("name:line: what"); false: "name: what"
    std::vector<PlanPath> decks;        // classic decks or model files
    std::string building_word = "deck";  // "deck", or "model" when the plan named them so
    std::vector<double> story_heights;  // one per story, or one for every story (`story_height`), or none
    bool uniform_height = false;        // story_heights holds the one `story_height`
    int heights_line = 0;
    std::vector<PlanRecord> records;
    IntegratorKind integrator = IntegratorKind::equilibrium;
    DampingChoice damping;
    int substeps = 0;  // 0: 1 for the classic method, chosen by the equilibrium integrator
    double free_vibration = 0;
    HistoryKind history = HistoryKind::none;  // of the kept runs
    std::optional<Stripes> stripes;
    std::optional<IdaSettings> ida;
    int analysis_line = 0;  // the [stripes] or [ida] header
};

// Reads the plan `text`; `name` is the file as messages name it. Only the
// text is looked at (no file is opened, no glob expanded). Every fault ends
// in RunStopped{status_input_error, "name:line: what"}: TOML syntax, unknown
// keys, values of the wrong type or range, neither or two of 'deck', 'decks',
// 'model' and 'models', neither or both of [stripes] and [ida]. (An IDA
// needs story heights, from the plan or from its model files: load_study
// checks them.) `lines` false: the messages name no line ("name: what"), for
// a text made by a program rather than written by hand.
Plan parse_plan(const std::string& text, const std::string& name, bool lines = true);

// "name:line: " of a message about the plan, or "name: " when it names no line.
std::string plan_place(const Plan& plan, int line);

// "scale", "pga", "sa_t1".
const char* measure_name(Measure measure);

// The scaling of one analysis at `value` of `measure`.
Scaling scaling_for(Measure measure, double value);

}  // namespace shearsim
