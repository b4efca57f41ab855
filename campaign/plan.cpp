#include "campaign/plan.h"

#include <cmath>
#include <set>
#include <string_view>
#include <toml++/toml.h>

#include "common/shearsim.h"
#include "results/value_text.h"

namespace shearsim {

namespace {

// Reads the nodes of one plan, every message naming the plan and a line.
class PlanReader {
public:
    explicit PlanReader(std::string name) : name_(std::move(name)) {}

    [[noreturn]] void fail(int line, const std::string& what) const {
        throw RunStopped{status_input_error, name_ + ":" + std::to_string(line) + ": " + what};
    }

    static int line_of(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

    // Every key of `table` must be one of `known`.
    void only_keys(const toml::table& table, std::initializer_list<std::string_view> known,
                   const std::string& where) const {
        for (auto&& [key, node] : table) {
            bool found = false;
            for (std::string_view k : known) found = found || key.str() == k;
            if (!found) {
                const int line = key.source().begin.line > 0 ? static_cast<int>(key.source().begin.line) : line_of(node);
                fail(line, "unknown key '" + std::string(key.str()) + "'" + where);
            }
        }
    }

    std::string text(const toml::node& node, const std::string& key) const {
        const auto* value = node.as_string();
        if (value == nullptr) fail(line_of(node), "'" + key + "' must be a string");
        return value->get();
    }

    double number(const toml::node& node, const std::string& key) const {
        double value = 0;
        if (const auto* f = node.as_floating_point())
            value = f->get();
        else if (const auto* i = node.as_integer())
            value = static_cast<double>(i->get());
        else
            fail(line_of(node), "'" + key + "' must be a number");
        if (!std::isfinite(value)) fail(line_of(node), "'" + key + "' must be a finite number");
        return value;
    }

    double positive(const toml::node& node, const std::string& key) const {
        const double value = number(node, key);
        if (!(value > 0)) fail(line_of(node), "'" + key + "' must be positive, found " + shortest(value));
        return value;
    }

    long long integer(const toml::node& node, const std::string& key, long long low, long long high) const {
        const auto* value = node.as_integer();
        if (value == nullptr) fail(line_of(node), "'" + key + "' must be an integer");
        if (value->get() < low || value->get() > high)
            fail(line_of(node), "'" + key + "' must be from " + std::to_string(low) + " to " + std::to_string(high));
        return value->get();
    }

    // A string, or an array of strings (at least one).
    std::vector<PlanPath> paths(const toml::node& node, const std::string& key) const {
        std::vector<PlanPath> out;
        if (node.is_string()) {
            out.push_back({text(node, key), line_of(node)});
        } else if (const auto* array = node.as_array()) {
            for (const toml::node& item : *array) out.push_back({text(item, key), line_of(item)});
            if (out.empty()) fail(line_of(node), "'" + key + "' must name at least one file");
        } else {
            fail(line_of(node), "'" + key + "' must be a string or an array of strings");
        }
        for (const PlanPath& path : out)
            if (path.pattern.empty()) fail(path.line, "'" + key + "' holds an empty file name");
        return out;
    }

    Measure measure(const toml::node& node) const {
        const std::string name = text(node, "measure");
        if (name == "scale") return Measure::scale;
        if (name == "pga") return Measure::pga;
        if (name == "sa_t1") return Measure::sa_t1;
        fail(line_of(node), "'measure' must be \"scale\", \"pga\" or \"sa_t1\", found \"" + name + "\"");
    }

    // format, units and dt of a record, on top of `base`.
    void record_options(const toml::table& table, RecordOptions& options) const {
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
        if (const toml::node* node = table.get("dt")) options.dt = positive(*node, "dt");
    }

    Plan read(const toml::table& root) const {
        Plan plan;
        plan.name = name_;
        only_keys(root,
                  {"deck", "decks", "story_height", "story_heights", "records", "format", "units", "dt", "substeps",
                   "free_vibration", "history", "stripes", "ida"},
                  "");

        // 1. The decks.
        const toml::node* deck = root.get("deck");
        const toml::node* decks = root.get("decks");
        if (deck != nullptr && decks != nullptr) fail(line_of(*decks), "give either 'deck' or 'decks', not both");
        if (deck == nullptr && decks == nullptr) fail(1, "the plan names no deck: give 'deck' or 'decks'");
        plan.decks = deck != nullptr ? std::vector<PlanPath>{{text(*deck, "deck"), line_of(*deck)}}
                                     : paths(*decks, "decks");

        // 2. Story heights, for drift ratios.
        const toml::node* height = root.get("story_height");
        const toml::node* heights = root.get("story_heights");
        if (height != nullptr && heights != nullptr)
            fail(line_of(*heights), "give either 'story_height' or 'story_heights', not both");
        if (height != nullptr) {
            plan.story_heights = {positive(*height, "story_height")};
            plan.uniform_height = true;
            plan.heights_line = line_of(*height);
        } else if (heights != nullptr) {
            const auto* array = heights->as_array();
            if (array == nullptr || array->empty())
                fail(line_of(*heights), "'story_heights' must be an array of heights, the first story first");
            for (const toml::node& item : *array) plan.story_heights.push_back(positive(item, "story_heights"));
            plan.heights_line = line_of(*heights);
        }

        // 3. The records, with the reading options of the whole plan under
        //    those of each entry.
        RecordOptions base;
        record_options(root, base);
        const toml::node* records = root.get("records");
        if (records == nullptr) fail(1, "the plan names no record: give 'records'");
        const auto* list = records->as_array();
        if (records->is_string()) {
            plan.records.push_back({{text(*records, "records"), line_of(*records)}, base});
        } else if (list != nullptr) {
            for (const toml::node& item : *list) {
                PlanRecord record{{}, base};
                if (item.is_string()) {
                    record.path = {text(item, "records"), line_of(item)};
                } else if (const auto* table = item.as_table()) {
                    only_keys(*table, {"path", "format", "units", "dt"}, " in a record entry");
                    const toml::node* path = table->get("path");
                    if (path == nullptr) fail(line_of(item), "a record entry needs its 'path'");
                    record.path = {text(*path, "path"), line_of(*path)};
                    record_options(*table, record.options);
                } else {
                    fail(line_of(item), "a record entry is a file name or a table { path = ..., format = ..., ... }");
                }
                if (record.path.pattern.empty()) fail(record.path.line, "a record entry holds an empty file name");
                plan.records.push_back(record);
            }
            if (plan.records.empty()) fail(line_of(*records), "'records' must name at least one file");
        } else {
            fail(line_of(*records), "'records' must be a string or an array of files and globs");
        }

        // 4. How each analysis runs.
        if (const toml::node* node = root.get("substeps"))
            plan.substeps = static_cast<int>(integer(*node, "substeps", 1, 1000000));
        if (const toml::node* node = root.get("free_vibration")) {
            plan.free_vibration = number(*node, "free_vibration");
            if (plan.free_vibration < 0) fail(line_of(*node), "'free_vibration' must not be negative");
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
        if (stripes != nullptr && ida != nullptr) fail(line_of(*ida), "give either [stripes] or [ida], not both");
        if (stripes == nullptr && ida == nullptr) fail(1, "the plan asks for no analysis: add [stripes] or [ida]");
        if (stripes != nullptr) {
            plan.stripes = read_stripes(*stripes);
            plan.analysis_line = line_of(*stripes);
        } else {
            plan.ida = read_ida(*ida);
            plan.analysis_line = line_of(*ida);
            if (plan.story_heights.empty())
                fail(plan.analysis_line,
                     "an IDA needs a collapse criterion: give 'story_height' or 'story_heights' so that the peak "
                     "drift ratio can be compared with 'collapse_drift_ratio'");
        }
        return plan;
    }

    Stripes read_stripes(const toml::node& node) const {
        const auto* table = node.as_table();
        if (table == nullptr) fail(line_of(node), "'stripes' must be a table");
        only_keys(*table, {"measure", "values"}, " in [stripes]");
        Stripes stripes;
        if (const toml::node* measure_node = table->get("measure")) stripes.measure = measure(*measure_node);
        const toml::node* values = table->get("values");
        if (values == nullptr) fail(line_of(node), "[stripes] needs 'values'");
        const auto* array = values->as_array();
        if (array == nullptr || array->empty()) fail(line_of(*values), "'values' must be an array of intensities");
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
                  {"measure", "start", "step", "step_growth", "collapse_drift_ratio", "precision", "max_runs"},
                  " in [ida]");
        IdaSettings ida;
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
            if (!(ida.step_growth >= 1)) fail(line_of(*value), "'step_growth' must be 1 or more");
        }
        if (const toml::node* value = table->get("collapse_drift_ratio"))
            ida.collapse_drift_ratio = positive(*value, "collapse_drift_ratio");
        if (const toml::node* value = table->get("max_runs"))
            ida.max_runs = static_cast<int>(integer(*value, "max_runs", 1, 100000));
        return ida;
    }

private:
    std::string name_;
};

}  // namespace

Plan parse_plan(const std::string& text, const std::string& name) {
    const PlanReader reader(name);
    toml::table root;
    try {
        root = toml::parse(text, name);
    } catch (const toml::parse_error& error) {
        reader.fail(static_cast<int>(error.source().begin.line), std::string(error.description()));
    }
    return reader.read(root);
}

const char* measure_name(Measure measure) {
    switch (measure) {
        case Measure::scale:
            return "scale";
        case Measure::pga:
            return "pga";
        case Measure::sa_t1:
            return "sa_t1";
    }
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
