/*
 * Turns the text of a campaign plan into a checked Plan. The parsed TOML table passes through one
 * reader, which settles the buildings, story heights, records, run options and finally the stripes
 * or IDA settings; the first fault it meets ends the reading with a message that can name the
 * offending line. Later steps lean on earlier ones: record entries start from the plan-wide
 * reading options, and the damping check looks at the integrator already read. Line numbers are
 * stored beside paths, heights and the analysis table, so that checks made after parsing can still
 * point into the plan. The remaining functions turn a parsed plan's line or measure into message
 * text, a name or a scaling.
 */
#include "campaign/plan.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <string_view>

#include "common/toml_reader.h"

#include "common/number_text.h"
#include "common/shearsim.h"
#include "results/value_text.h"

namespace shearsim {

namespace {

// Reads the nodes of one plan, every message naming the plan and a line.
class PlanReader : public TomlReader {
public:
    PlanReader(std::string name, bool lines) : TomlReader(std::move(name), "a plan", lines) {}

    // A string, or an array of strings (at least one).
    std::vector<PlanPath> paths(const toml::node& node, const std::string& key) const {
        // Each path keeps the line of its own array item, not that of the key, so a message about
        // the third file of a long list points at that file.
        std::vector<PlanPath> out;
        if (node.is_string()) {
            out.push_back({text(node, key), line_of(node)});
        } else if (const auto* array = node.as_array()) {
            for (const toml::node& item : *array) out.push_back({text(item, key), line_of(item)});
            // An empty array would otherwise pass as a plan with no files, since neither loop
            // finds anything to object to.
            if (out.empty()) fail(line_of(node), "'" + key + "' must name at least one file");
        } else {
            fail(line_of(node), "'" + key + "' must be a string or an array of strings");
        }
        // Checked once both shapes have been read, so a lone string and an array item are held to
        // the same rule.
        for (const PlanPath& path : out)
            if (path.pattern.empty()) fail(path.line, "'" + key + "' holds an empty file name");
        return out;
    }

    // Shared by [stripes] and [ida], so both accept the same names. No return follows the last
    // line: the method relies on fail never returning.
    Measure measure(const toml::node& node) const {
        const std::string name = text(node, "measure");
        if (name == "scale") return Measure::scale;
        if (name == "pga") return Measure::pga;
        if (name == "sa_t1") return Measure::sa_t1;
        fail(line_of(node), "'measure' must be \"scale\", \"pga\" or \"sa_t1\", found \"" + name + "\"");
    }

    // format, units and dt of a record, on top of `base`.
    void record_options(const toml::table& table, RecordOptions& options) const {
        // A key that is absent leaves its option as the caller passed it in. This is what lets one
        // method serve both the plan's top level and a single record entry.
        if (const toml::node* node = table.get("format")) {
            const auto format = parse_record_format(text(*node, "format"));
            if (!format) fail(line_of(*node), "'format' must be one of auto, wave, at2, smc, table");
            options.format = *format;
        }
        if (const toml::node* node = table.get("units")) {
            const auto units = parse_unit(text(*node, "units"));
            if (!units) fail(line_of(*node), "'units' must be one of g, m/s2, cm/s2");
            options.units = units;
        }
        if (const toml::node* node = table.get("dt")) {
            options.dt = positive(*node, "dt");
            // The range is written as a negated "inside" test, both ends allowed, so a value that
            // is not a number is refused too.
            if (!(*options.dt >= shortest_record_interval && *options.dt <= longest_record_interval))
                fail(line_of(*node), "'dt' must be from " + number_text(shortest_record_interval) + " to " +
                                         number_text(longest_record_interval) + " s, found " +
                                         number_text(*options.dt));
        }
    }

    // Works through the table in a fixed order and stops at the first fault, so a plan with
    // several faults reports them one at a time, in the order of the checks rather than of the
    // file.
    Plan read(const toml::table& root) const {
        Plan plan;
        plan.name = name();
        plan.lines = lines();
        // Runs before any key is looked up, so a misspelt 'recrods' is reported as an unknown key
        // and not as a plan without records.
        only_keys(root,
                  {"deck", "decks", "model", "models", "story_height", "story_heights", "records", "format", "units", "dt", "substeps", "integrator", "damping",
                   "free_vibration", "history", "stripes", "ida"},
                  "");

        // 1. The buildings: classic decks or model files, under any of the
        //    four keys (the reader tells the two kinds apart by content).
        const toml::node* given = nullptr;
        const char* given_key = nullptr;
        // Looks at all four keys even after one is found, because a second one has to be refused.
        for (const char* key : {"deck", "decks", "model", "models"}) {
            const toml::node* node = root.get(key);
            if (node == nullptr) continue;
            if (given != nullptr) {
                // The message names the two keys in the order written.
                const bool later = line_of(*node) >= line_of(*given);
                fail(later ? line_of(*node) : line_of(*given), std::string("give either '") +
                                                                   (later ? given_key : key) + "' or '" +
                                                                   (later ? key : given_key) + "', not both");
            }
            given = node;
            given_key = key;
        }
        if (given == nullptr)
            fail(1, "the plan names no building: give 'deck' or 'model' (a file), or 'decks' or 'models' (a list "
                    "or glob)");
        const std::string key = given_key;
        plan.building_word = key.starts_with("model") ? "model" : "deck";
        // The singular keys take one string only; the plural ones go through paths and accept a
        // string or a list.
        plan.decks = key == "deck" || key == "model" ? std::vector<PlanPath>{{text(*given, key), line_of(*given)}}
                                                     : paths(*given, key);

        // 2. Story heights, for drift ratios.
        const toml::node* height = root.get("story_height");
        const toml::node* heights = root.get("story_heights");
        if (height != nullptr && heights != nullptr)
            fail(line_of(*heights), "give either 'story_height' or 'story_heights', not both");
        if (height != nullptr) {
            // The flag is needed because the vector alone cannot tell `story_height = 3` from
            // `story_heights = [3]`: the first applies to every story, the second describes a
            // building with one.
            plan.story_heights = {positive(*height, "story_height")};
            plan.uniform_height = true;
            plan.heights_line = line_of(*height);
        } else if (heights != nullptr) {
            const auto* array = heights->as_array();
            if (array == nullptr || array->empty())
                fail(line_of(*heights), "'story_heights' must be an array of heights, the first story first");
            // The order of the array is kept, as position stands for the story, the first story
            // first.
            for (const toml::node& item : *array) plan.story_heights.push_back(positive(item, "story_heights"));
            plan.heights_line = line_of(*heights);
        }

        // 3. The records, with the reading options of the whole plan under
        //    those of each entry.
        RecordOptions base;
        // Must come before the entries are read, since each of them starts as a copy of `base`.
        // With dt = 0.01 for the plan, an entry giving dt = 0.005 is read at 0.005 and its
        // neighbours stay at 0.01.
        record_options(root, base);
        const toml::node* records = root.get("records");
        if (records == nullptr) fail(1, "the plan names no record: give 'records'");
        const auto* list = records->as_array();
        if (records->is_string()) {
            plan.records.push_back({{text(*records, "records"), line_of(*records)}, base});
        } else if (list != nullptr) {
            for (const toml::node& item : *list) {
                // A fresh copy for each entry, so options set by one do not leak into the next.
                PlanRecord record{{}, base};
                if (item.is_string()) {
                    record.path = {text(item, "records"), line_of(item)};
                } else if (const auto* table = item.as_table()) {
                    // An entry accepts fewer keys than the plan: only its path and the reading
                    // options can differ between records.
                    only_keys(*table, {"path", "format", "units", "dt"}, " in a record entry");
                    const toml::node* path = table->get("path");
                    if (path == nullptr) fail(line_of(item), "a record entry needs its 'path'");
                    record.path = {text(*path, "path"), line_of(*path)};
                    record_options(*table, record.options);
                } else {
                    fail(line_of(item), "a record entry is a file name or a table { path = ..., format = ..., ... }");
                }
                // Tested after both branches, so it covers a plain string and the 'path' of a
                // table alike.
                if (record.path.pattern.empty()) fail(record.path.line, "a record entry holds an empty file name");
                plan.records.push_back(record);
            }
            if (plan.records.empty()) fail(line_of(*records), "'records' must name at least one file");
        } else {
            fail(line_of(*records), "'records' must be a string or an array of files and globs");
        }

        // 4. How each analysis runs.
        if (const toml::node* node = root.get("substeps"))
            plan.substeps = static_cast<int>(integer(*node, "substeps", 1, most_substeps));
        if (const toml::node* node = root.get("integrator")) {
            const std::string kind = text(*node, "integrator");
            if (kind == "equilibrium")
                plan.integrator = IntegratorKind::equilibrium;
            else if (kind == "exact")
                plan.integrator = IntegratorKind::exact;
            else if (kind == "classic")
                plan.integrator = IntegratorKind::classic;
            else
                fail(line_of(*node), "'integrator' must be \"equilibrium\", \"exact\" or \"classic\"");
        }
        if (const toml::node* node = root.get("damping")) {
            // parse_damping_form fills plan.damping directly and its result only says whether the
            // text was understood.
            if (!parse_damping_form(text(*node, "damping"), plan.damping))
                fail(line_of(*node), "'damping' must be \"deck\", \"initial\", \"tangent\" or \"rayleigh:TA,TB\"");
            // Reads plan.integrator, so 'integrator' has to be handled first, wherever the two
            // keys stand in the file. Writing "deck" explicitly is still accepted with the classic
            // method.
            if (plan.integrator == IntegratorKind::classic && plan.damping.form != DampingForm::deck)
                fail(line_of(*node), "'damping' belongs to the equilibrium integrator");
        }
        if (const toml::node* node = root.get("free_vibration")) {
            // Read with number and not positive because 0 is a valid choice, the same as leaving
            // the key out.
            plan.free_vibration = number(*node, "free_vibration");
            if (plan.free_vibration < 0) fail(line_of(*node), "'free_vibration' must not be negative");
            if (plan.free_vibration > longest_free_vibration)
                fail(line_of(*node), "'free_vibration' must be at most " + number_text(longest_free_vibration) +
                                         " s, found " + number_text(plan.free_vibration));
        }
        if (const toml::node* node = root.get("history")) {
            const std::string kind = text(*node, "history");
            if (kind == "none")
                plan.history = HistoryKind::none;
            else if (kind == "csv")
                plan.history = HistoryKind::csv;
            else if (kind == "classic")
                plan.history = HistoryKind::classic;
            else
                fail(line_of(*node), "'history' must be \"none\", \"csv\" or \"classic\"");
        }

        // 5. Stripes or an IDA.
        const toml::node* stripes = root.get("stripes");
        const toml::node* ida = root.get("ida");
        // Together with the next check this leaves exactly one of plan.stripes and plan.ida set,
        // so the branch below may dereference `ida` without testing it.
        if (stripes != nullptr && ida != nullptr) fail(line_of(*ida), "give either [stripes] or [ida], not both");
        if (stripes == nullptr && ida == nullptr) fail(1, "the plan asks for no analysis: add [stripes] or [ida]");
        if (stripes != nullptr) {
            plan.stripes = read_stripes(*stripes);
            plan.analysis_line = line_of(*stripes);
        } else {
            plan.ida = read_ida(*ida);
            plan.analysis_line = line_of(*ida);
        }
        return plan;
    }

    Stripes read_stripes(const toml::node& node) const {
        const auto* table = node.as_table();
        if (table == nullptr) fail(line_of(node), "'stripes' must be a table");
        only_keys(*table, {"measure", "values"}, " in [stripes]");
        Stripes stripes;
        // Optional here, where the measure falls back to scale; read_ida insists on it.
        if (const toml::node* measure_node = table->get("measure")) stripes.measure = measure(*measure_node);
        const toml::node* values = table->get("values");
        if (values == nullptr) fail(line_of(node), "[stripes] needs 'values'");
        const auto* array = values->as_array();
        if (array == nullptr || array->empty()) fail(line_of(*values), "'values' must be an array of intensities");
        // The set only detects repeats, while the vector keeps the order written. For [0.2, 0.1,
        // 0.20] the third item fails, because the parsed numbers are compared and not their
        // spelling.
        std::set<double> seen;
        for (const toml::node& item : *array) {
            const double value = positive(item, "values");
            if (!seen.insert(value).second) fail(line_of(item), "'values' holds " + shortest(value) + " twice");
            stripes.values.push_back(value);
        }
        return stripes;
    }

    IdaSettings read_ida(const toml::node& node) const {
        const auto* table = node.as_table();
        if (table == nullptr) fail(line_of(node), "'ida' must be a table");
        only_keys(*table,
                  {"measure", "start", "step", "step_growth", "collapse_drift_ratio", "precision", "max_runs",
                   "mce_intensity"},
                  " in [ida]");
        IdaSettings ida;
        // Returns a reference that is always valid, because fail does not return when the key is
        // missing. The line given is that of the [ida] table, as the absent key has none.
        auto required = [&](const char* key) -> const toml::node& {
            const toml::node* value = table->get(key);
            if (value == nullptr) fail(line_of(node), std::string("[ida] needs '") + key + "'");
            return *value;
        };
        ida.measure = measure(required("measure"));
        ida.start = positive(required("start"), "start");
        ida.step = positive(required("step"), "step");
        ida.precision = positive(required("precision"), "precision");
        if (const toml::node* value = table->get("step_growth")) {
            ida.step_growth = number(*value, "step_growth");
            // A factor below 1 would make the hunt stall: a step of 0.2 with growth 0.5 adds 0.2,
            // 0.1, 0.05 and so on, never reaching 0.4 above the start. The negated test also
            // refuses a value that is not a number.
            if (!(ida.step_growth >= 1)) fail(line_of(*value), "'step_growth' must be 1 or more");
        }
        if (const toml::node* value = table->get("collapse_drift_ratio"))
            ida.collapse_drift_ratio = positive(*value, "collapse_drift_ratio");
        if (const toml::node* value = table->get("max_runs"))
            ida.max_runs = static_cast<int>(integer(*value, "max_runs", 1, 100000));
        // Must be positive because 0 in the settings means that no margin ratio is wanted; leaving
        // the key out is how a plan says so.
        if (const toml::node* value = table->get("mce_intensity"))
            ida.mce_intensity = positive(*value, "mce_intensity");
        return ida;
    }
};

}  // namespace

Plan parse_plan(const std::string& text, const std::string& name, bool lines) {
    const PlanReader reader(name, lines);
    return reader.read(reader.parse(text));
}

// For example "study.toml:12: " with lines, or "study.toml: " without. The trailing space lets the
// caller append its message directly.
std::string plan_place(const Plan& plan, int line) {
    return plan.name + (plan.lines ? ":" + std::to_string(line) : "") + ": ";
}

// The names are the ones PlanReader::measure accepts, so the two have to change together.
const char* measure_name(Measure measure) {
    switch (measure) {
        case Measure::scale:
            return "scale";
        case Measure::pga:
            return "pga";
        case Measure::sa_t1:
            return "sa_t1";
    }
    // Reached only by a value outside the enumeration, as each case above returns.
    return "scale";
}

Scaling scaling_for(Measure measure, double value) {
    switch (measure) {
        case Measure::scale:
            return {Scaling::Kind::factor, value};
        case Measure::pga:
            return {Scaling::Kind::pga, value};
        case Measure::sa_t1:
            return {Scaling::Kind::sa, value, 0, true};
    }
    return {};
}

}  // namespace shearsim
