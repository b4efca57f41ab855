// The options a message points the user to, named as the caller of the
// shared code names them: a flag of the command line (--format), a keyword
// argument of the Python module (format=) or a key of a campaign plan
// ('format'). The readers, the analysis and the campaign are shared by the
// commands and the module; each message that tells the user which option
// mends a fault asks option_name for the name the user actually has.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace shearsim {

// Who called the shared code, and so how its options are written.
enum class Caller {
    command_line,  // shearsim's commands: --format, --story-height(s), -o
    python,        // the Python module's keyword arguments: format=, story_heights=, out=
    plan,          // a campaign plan's keys: 'format', 'story_height' or 'story_heights'
};

// The options that messages name.
enum class Option {
    format,         // of a record
    units,          // of a record's values
    dt,             // the interval of a one-column table
    story_heights,  // one height for every story, or one per story
    damping,        // the equilibrium integrator's damping form
    substeps,       // integration sub-steps per record interval
    beta,           // the equilibrium integrator's Newmark beta
    restart,        // empty a campaign folder of another plan
    out,            // the output folder
};

// The option as `caller` writes it, to stand after "with" or "give":
//   command_line  --format, --units, --dt, --story-height(s), --damping, --substeps, --beta,
//                 --restart, -o
//   python        format=, units=, dt=, story_heights=, damping=, substeps=, beta=, restart=True, out=
//   plan          'format', 'units', 'dt', 'story_height' or 'story_heights', 'damping',
//                 'substeps', 'beta'
//                 (a plan has no restart nor out: those are the Python module's)
inline std::string option_name(Caller caller, Option option) {
    switch (caller) {
        case Caller::command_line:
            switch (option) {
                case Option::format: return "--format";
                case Option::units: return "--units";
                case Option::dt: return "--dt";
                case Option::story_heights: return "--story-height(s)";
                case Option::damping: return "--damping";
                case Option::substeps: return "--substeps";
                case Option::beta: return "--beta";
                case Option::restart: return "--restart";
                case Option::out: return "-o";
            }
            break;
        case Caller::plan:
            switch (option) {
                case Option::format: return "'format'";
                case Option::units: return "'units'";
                case Option::dt: return "'dt'";
                case Option::story_heights: return "'story_height' or 'story_heights'";
                case Option::damping: return "'damping'";
                case Option::substeps: return "'substeps'";
                case Option::beta: return "'beta'";
                case Option::restart:
                case Option::out: return option_name(Caller::python, option);
            }
            break;
        case Caller::python:
            switch (option) {
                case Option::format: return "format=";
                case Option::units: return "units=";
                case Option::dt: return "dt=";
                case Option::story_heights: return "story_heights=";
                case Option::damping: return "damping=";
                case Option::substeps: return "substeps=";
                case Option::beta: return "beta=";
                case Option::restart: return "restart=True";
                case Option::out: return "out=";
            }
            break;
    }
    return "";
}

// The option with the values that would mend the fault, as `caller` writes
// them: `--damping initial, tangent or rayleigh:TA,TB` on the command line,
// `damping="initial", "tangent" or "rayleigh:TA,TB"` in Python, `'damping' =
// "initial", "tangent" or "rayleigh:TA,TB"` in a plan.
inline std::string option_with_values(Caller caller, Option option, std::initializer_list<std::string_view> values) {
    const bool quoted = caller != Caller::command_line;
    std::string text = option_name(caller, option);
    text += caller == Caller::python ? "" : caller == Caller::plan ? " = " : " ";
    std::size_t i = 0;
    for (std::string_view value : values) {
        if (i > 0) text += i + 1 == values.size() ? " or " : ", ";
        text += quoted ? "\"" + std::string(value) + "\"" : std::string(value);
        ++i;
    }
    return text;
}

// The option followed by one value as `caller` writes it: --substeps 512,
// substeps=512, 'substeps' = 512.
inline std::string option_with_value(Caller caller, Option option, const std::string& value) {
    return option_name(caller, option) + (caller == Caller::python ? "" : caller == Caller::plan ? " = " : " ") + value;
}

}  // namespace shearsim
