// The Python module `shearsim`: decks, records and analyses as Python
// objects, the results as numpy arrays. Every analysis runs with the
// interpreter's lock released, in threads of its own, through the same
// run_analysis the commands use, so the numbers are the command line's.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "campaign/campaign.h"
#include "common/joined_threads.h"
#include "common/output_file.h"
#include "python/plan_text.h"
#include "python/tables.h"
#include "records/spectrum.h"
#include "results/analysis_run.h"
#include "results/deck_text.h"
#include "results/demands.h"
#include "results/history_csv.h"
#include "results/history_recorder.h"
#include "results/pushover_run.h"

namespace py = pybind11;

namespace shearsim {

namespace {

// The module's exception classes, as the module holds them.
py::object exception_type(const char* name) { return py::module_::import("shearsim").attr(name); }

// Sets `type` with `message` and its status as the Python error in progress.
void set_error(const py::object& type, const std::string& message, int status) {
    // Calling the type makes an ordinary exception instance, so status can be set on it before it
    // is raised. PyErr_SetObject only marks the error as in progress: the caller still has to
    // throw error_already_set, or be an exception translator that returns to pybind11.
    py::object error = type(message);
    error.attr("status") = status;
    PyErr_SetObject(type.ptr(), error.ptr());
}

// Raised from C++ as shearsim.InputError with the message as the command
// line prints it.
[[noreturn]] void raise_input_error(const RunStopped& stop) {
    // The Python error is set first because error_already_set fetches the error in progress when
    // it is constructed. Both steps need the interpreter's lock, which is why the analysis threads
    // store a RunStopped in their Job and leave the raising to job_result.
    set_error(exception_type("InputError"), stop.message, stop.status);
    throw py::error_already_set();
}

using Triple = std::array<double, 3>;
using Quintuple = std::array<double, 5>;

// The elements of one story as Python sees them: an element is given (or
// active, for a deck read from a file) or None.
struct Story {
    std::optional<Triple> bilinear;  // k1, k2, dy
    std::optional<Triple> slip;      // k1, k2, dy
    std::optional<Quintuple> trilinear;  // k1, k2, k3, dc, dy
};

bool operator==(const Story& a, const Story& b) {
    return a.bilinear == b.bilinear && a.slip == b.slip && a.trilinear == b.trilinear;
}

std::string number_text(double value) { return py::repr(py::float_(value)).cast<std::string>(); }

// A number in a message: six significant digits, as the command line's.
std::string message_number(double value) {
    // The longest texts %.6g gives, such as -1.23457e-308, have 13 characters, so 32 bytes do not
    // cut a number short. 0.12345678 comes out as 0.123457.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

template <std::size_t N>
std::string tuple_text(const std::optional<std::array<double, N>>& values) {
    if (!values) return "None";
    std::string text = "(";
    for (std::size_t i = 0; i < N; ++i) text += (i > 0 ? ", " : "") + number_text((*values)[i]);
    return text + ")";
}

// sep stays empty until an element has been written, so no comma leads the list whichever element
// comes first. The first two conditions each guard two assignments joined by the comma operator; a
// further statement there needs braces. Bilinear and trilinear together give Story(bilinear=(...),
// trilinear=(...)).
std::string story_repr(const Story& story) {
    std::string text = "Story(";
    std::string sep;
    if (story.bilinear) text += "bilinear=" + tuple_text(story.bilinear), sep = ", ";
    if (story.slip) text += sep + "slip=" + tuple_text(story.slip), sep = ", ";
    if (story.trilinear) text += sep + "trilinear=" + tuple_text(story.trilinear);
    return text + ")";
}

void require_finite(double value, const char* what) {
    if (!std::isfinite(value)) throw py::value_error(std::string(what) + " must be finite numbers");
}

// A structure deck: the loaded deck that every run copies.
struct PyDeck {
    // Shared and const: the threads of run_many read the same LoadedDeck at once, which holds only
    // while nothing writes through it. deck() and elements() dereference without a test, so a
    // PyDeck must be built around a loaded deck, as make_deck and Deck.read do.
    std::shared_ptr<const LoadedDeck> loaded;

    const Deck& deck() const { return *loaded->deck; }
    const Elements& elements() const { return *loaded->elements; }
    int n() const { return deck().n; }
};

constexpr const char* deck_title = "shearsim deck";

// The classic text of a deck; a model with more than a deck holds (an imk
// spring, P-Delta, ...) has none.
std::string classic_text(const PyDeck& d) {
    // not_classic is a message rather than a flag: empty when the model fits the classic form,
    // otherwise the reason it does not, which opens the ValueError. Deck.write evaluates this text
    // before it opens its file, so a refusal leaves an existing file alone.
    if (!d.loaded->not_classic.empty())
        throw py::value_error(d.loaded->not_classic + "; the model has no classic text");
    return deck_text(d.deck(), d.elements(), deck_title);
}

// Checks the arguments, fills a Deck and Elements, prints them with deck_text and parses that text
// again. What the reader refuses in a file is thus refused here too and arrives as InputError,
// while the checks made before that raise ValueError. The damping matrix may be anything numpy can
// convert to doubles; it is brought to row order first.
PyDeck make_deck(const std::vector<double>& masses, std::optional<double> damping_ratio,
                 std::optional<py::array_t<double, py::array::c_style | py::array::forcecast>> damping_matrix,
                 const std::vector<Story>& stories) {
    const std::size_t n = masses.size();
    // This comes before any index is formed: idx is given nmax as the dimension, so a story number
    // above nmax would land on another entry or outside the storage. An empty list of masses stops
    // here as well.
    if (n < 1 || n > static_cast<std::size_t>(nmax))
        throw py::value_error("a deck has 1 to " + std::to_string(nmax) + " stories, found " + std::to_string(n) +
                              " masses");
    if (stories.size() != n)
        throw py::value_error("the deck has " + std::to_string(n) + " masses but " + std::to_string(stories.size()) +
                              " stories");
    if (damping_ratio && damping_matrix)
        throw py::value_error("give damping_ratio or damping_matrix, not both");

    // The structures as the reader would leave them, written as classic
    // text and read back, so that a deck built here is the deck its file
    // gives.
    auto deck = std::make_unique<Deck>();
    auto el = std::make_unique<Elements>();
    deck->n = static_cast<int>(n);
    for (std::size_t j = 0; j < n; ++j) {
        require_finite(masses[j], "masses");
        // idx counts stories from 1, hence the + 1 on both, and takes nmax as the dimension, not
        // n. Only the diagonal is written.
        deck->xm[idx(static_cast<int>(j) + 1, static_cast<int>(j) + 1, nmax)] = masses[j];
    }
    if (damping_matrix) {
        const auto& xc = *damping_matrix;
        // ndim is tested first, since shape(1) throws for a one-dimensional array with a message
        // that does not name the argument. For three masses only a 3 x 3 array passes.
        if (xc.ndim() != 2 || xc.shape(0) != static_cast<py::ssize_t>(n) || xc.shape(1) != static_cast<py::ssize_t>(n))
            throw py::value_error("damping_matrix must be " + std::to_string(n) + " x " + std::to_string(n));
        // idamp tells the two kinds of damping apart: 1 goes with the matrix xc, 0 with the ratio
        // h. The damping_ratio and damping_matrix properties read the same flag.
        deck->idamp = 1;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                require_finite(xc.at(i, j), "damping_matrix values");
                deck->xc[idx(static_cast<int>(i) + 1, static_cast<int>(j) + 1, nmax)] = xc.at(i, j);
            }
    } else {
        deck->idamp = 0;
        // With neither argument given the ratio is 0.05. A ratio of 0 is kept, because value_or
        // looks at presence and not at the number.
        deck->h = damping_ratio.value_or(0.05);
        require_finite(deck->h, "damping_ratio");
    }
    for (std::size_t s = 0; s < n; ++s) {
        // The element arrays count stories from 0, unlike the matrices above. One story may hold
        // several elements; each one present sets its own flag to 1, which is what deck_stories
        // looks for on the way back.
        const Story& story = stories[s];
        if (story.bilinear) {
            el->cbilin.flag[s] = 1;
            for (double v : *story.bilinear) require_finite(v, "element parameters");
            el->cbilin.k1[s] = (*story.bilinear)[0];
            el->cbilin.k2[s] = (*story.bilinear)[1];
            el->cbilin.dy[s] = (*story.bilinear)[2];
        }
        if (story.slip) {
            el->cslip.flag[s] = 1;
            for (double v : *story.slip) require_finite(v, "element parameters");
            el->cslip.k1[s] = (*story.slip)[0];
            el->cslip.k2[s] = (*story.slip)[1];
            el->cslip.dy[s] = (*story.slip)[2];
        }
        if (story.trilinear) {
            el->cdtri.flag[s] = 1;
            for (double v : *story.trilinear) require_finite(v, "element parameters");
            el->cdtri.k1[s] = (*story.trilinear)[0];
            el->cdtri.k2[s] = (*story.trilinear)[1];
            el->cdtri.k3[s] = (*story.trilinear)[2];
            el->cdtri.dc[s] = (*story.trilinear)[3];
            el->cdtri.dy[s] = (*story.trilinear)[4];
        }
    }
    try {
        // The round trip replaces the two structures by what the reader makes of their text, so a
        // run sees the numbers that survive the classic format. <deck> stands where a file name
        // would.
        return PyDeck{std::make_shared<const LoadedDeck>(deck_from_text("<deck>", deck_text(*deck, *el, deck_title)))};
    } catch (const RunStopped& stop) {
        raise_input_error(stop);
    }
}

std::vector<Story> deck_stories(const PyDeck& d) {
    const Elements& el = d.elements();
    std::vector<Story> stories(static_cast<std::size_t>(d.n()));
    for (int s = 0; s < d.n(); ++s) {
        if (el.cbilin.flag[s] == 1) stories[s].bilinear = Triple{el.cbilin.k1[s], el.cbilin.k2[s], el.cbilin.dy[s]};
        if (el.cslip.flag[s] == 1) stories[s].slip = Triple{el.cslip.k1[s], el.cslip.k2[s], el.cslip.dy[s]};
        if (el.cdtri.flag[s] == 1)
            stories[s].trilinear =
                Quintuple{el.cdtri.k1[s], el.cdtri.k2[s], el.cdtri.k3[s], el.cdtri.dc[s], el.cdtri.dy[s]};
    }
    return stories;
}

std::vector<double> deck_masses(const PyDeck& d) {
    std::vector<double> masses;
    for (int j = 1; j <= d.n(); ++j) masses.push_back(d.deck().xm[idx(j, j, nmax)]);
    return masses;
}

// Two decks are equal when every value the reader sets is equal.
bool same_deck(const PyDeck& a, const PyDeck& b) {
    const Deck& x = a.deck();
    const Deck& y = b.deck();
    if (x.n != y.n || x.idamp != y.idamp) return false;
    if (deck_text(x, a.elements(), "") != deck_text(y, b.elements(), "")) return false;
    return true;
}

void write_text_file(const std::string& path, const std::string& text) {
    try {
        write_output_file(path, text);
    } catch (const RunStopped& stop) {
        raise_input_error(stop);
    }
}

// A ground-motion record: the loaded record that every run scales.
struct PyRecord {
    // A Result keeps a copy of the PyRecord, which shares this pointer and so keeps the values
    // alive after the Python Record is gone. Scaling does not alter them: Record.scaled builds a
    // new LoadedRecord.
    std::shared_ptr<const LoadedRecord> loaded;
    const GroundMotion& motion() const { return loaded->motion; }
};

AccelerationUnit unit_from_name(const std::string& name) {
    const std::optional<AccelerationUnit> units = parse_unit(name);
    if (!units) throw py::value_error("units must be \"g\", \"m/s2\" or \"cm/s2\", found \"" + name + "\"");
    return *units;
}

// dt within the intervals a record may have, or ValueError.
void check_interval(double dt) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. Both
    // end points are allowed.
    if (!(dt >= shortest_record_interval && dt <= longest_record_interval))
        throw py::value_error("the record interval dt must be from " + message_number(shortest_record_interval) +
                              " to " + message_number(longest_record_interval) + " s, found " + message_number(dt));
}

// Builds what a reader would deliver for a file: values in cm/s2, the interval in s, and the unit
// they were given in kept beside them. No file is read, so name is only a label. Zero values are
// accepted, an empty list is not.
PyRecord make_record(double dt, const std::vector<double>& values, const std::string& units,
                     std::optional<std::string> name) {
    check_interval(dt);
    if (values.empty()) throw py::value_error("a record needs at least one value");
    GroundMotion motion;
    motion.path = name.value_or("<record>");
    motion.format = RecordFormat::table;
    motion.units = unit_from_name(units);
    motion.interval = dt;
    // Converted to cm/s^2 as the readers convert a file's values.
    const double factor = motion.units == AccelerationUnit::g      ? standard_gravity
                          : motion.units == AccelerationUnit::m_s2 ? 100.0
                                                                   : 1.0;
    motion.values.reserve(values.size());
    for (double v : values) {
        require_finite(v, "record values");
        // The product is tested again because a finite input can overflow on the way: 1e307 m/s2
        // times 100 is 1e309, above the largest double of about 1.8e308, and becomes infinite.
        // Values already in cm/s2 are taken unchanged.
        const double converted = motion.units == AccelerationUnit::cm_s2 ? v : v * factor;
        if (!std::isfinite(converted))
            throw py::value_error("record value " + message_number(v) + " " + units + " is beyond the range of numbers in cm/s2");
        motion.values.push_back(converted);
    }
    return PyRecord{std::make_shared<const LoadedRecord>(record_from_motion(std::move(motion)))};
}

PyRecord read_record(const std::string& path, const std::string& format, std::optional<std::string> units,
                     std::optional<double> dt) {
    // units and dt are passed on only when given, so the loader can tell an omitted option from a
    // chosen one. Bad names and intervals raise ValueError before the file is opened; what
    // load_record refuses raises InputError.
    RecordOptions options;
    options.caller = Caller::python;
    const std::optional<RecordFormat> parsed = parse_record_format(format);
    if (!parsed) throw py::value_error("format must be auto, wave, at2, smc or table, found \"" + format + "\"");
    options.format = *parsed;
    if (units) options.units = unit_from_name(*units);
    if (dt) {
        check_interval(*dt);
        options.dt = *dt;
    }
    try {
        return PyRecord{std::make_shared<const LoadedRecord>(load_record(path, options))};
    } catch (const RunStopped& stop) {
        raise_input_error(stop);
    }
}

// One analysis as it ended: the run's result and, when asked, its history;
// the record it ran and how that was scaled.
struct PyResult {
    RunResult run;
    std::unique_ptr<HistoryRecorder> history;
    int n = 0;
    PyRecord record;
    Scaling scaling;
};

// An array of `rows` x `cols` doubles over storage that `owner` keeps alive,
// not writable (the result is shared by every array taken from it).
py::array view(const std::vector<double>& values, std::size_t rows, std::size_t cols, py::handle owner) {
    // cols = 0 asks for a one-dimensional array. Otherwise rows are contiguous: 3 rows of 2
    // columns give shape (3, 2) and strides (16, 8) bytes, so element (2, 1) lies 40 bytes in and
    // is the last of the six doubles.
    std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(rows)};
    std::vector<py::ssize_t> strides{static_cast<py::ssize_t>(cols * sizeof(double))};
    if (cols > 0) {
        shape.push_back(static_cast<py::ssize_t>(cols));
        strides.push_back(sizeof(double));
    } else {
        strides[0] = sizeof(double);
    }
    // With owner as its base the array refers to the vector's storage instead of copying it, and
    // holds a reference to owner. The vector must therefore not be resized or replaced while owner
    // lives. pybind11 marks such an array writable, so the flag is cleared afterwards.
    py::array array(py::dtype::of<double>(), shape, strides, values.data(), owner);
    py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return array;
}

// `array`, not writable: the arrays of a result are shared by every caller.
void make_read_only(py::array& array) {
    py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
}

// Column `column` of `values` (rows of `cols` values), as view() gives it.
py::array column_view(const std::vector<double>& values, std::size_t rows, std::size_t cols, std::size_t column,
                      py::handle owner) {
    // Starts column doubles in and steps a whole row at a time: with 4 columns, column 2 begins at
    // byte 16 and its next value lies 32 bytes further. The columns are interleaved in the
    // storage, so a contiguous view would mix stories.
    py::array array(py::dtype::of<double>(), {static_cast<py::ssize_t>(rows)},
                    {static_cast<py::ssize_t>(cols * sizeof(double))}, values.data() + column, owner);
    py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return array;
}

// Result.time, the five history quantities and to_dataframe all come through this check, so a run
// without history gives a ValueError that names the remedy and not a null dereference.
const HistoryRecorder& history_of(const PyResult& r) {
    if (!r.history) throw py::value_error("the history was not kept: run with history=True");
    return *r.history;
}

py::dict demands_dict(const Demands& d) {
    py::dict demands;
    for (const auto& [name, value] : edp_columns(d)) demands[py::str(name)] = value;
    return demands;
}

// How the record of one run is scaled, from the keywords of run().
Scaling scaling_from(std::optional<double> scale, std::optional<double> pga, std::optional<py::tuple> sa) {
    // Presence is counted, not value, so scale=0 counts as given and is then refused as not
    // positive instead of passing for an omitted argument. With none given the default Scaling is
    // returned.
    const int given = (scale ? 1 : 0) + (pga ? 1 : 0) + (sa ? 1 : 0);
    if (given > 1) throw py::value_error("give one of scale, pga and sa, not more");
    Scaling scaling;
    if (scale) {
        // !(x > 0) is true for NaN as well as for zero and negatives, which leaves infinity for
        // isfinite to catch. The same pair guards pga, the target of sa and its period.
        if (!(*scale > 0) || !std::isfinite(*scale)) throw py::value_error("scale must be a positive number");
        scaling = {Scaling::Kind::factor, *scale};
    }
    if (pga) {
        if (!(*pga > 0) || !std::isfinite(*pga)) throw py::value_error("pga must be a positive number (g)");
        scaling = {Scaling::Kind::pga, *pga};
    }
    if (sa) {
        const py::tuple& t = *sa;
        if (t.size() != 2) throw py::value_error("sa must be a tuple (period, value) or (\"T1\", value)");
        const double value = t[1].cast<double>();
        if (!(value > 0) || !std::isfinite(value)) throw py::value_error("the target of sa must be positive (g)");
        // This replaces the whole Scaling, so first_period and period have to be set after it.
        // ("T1", 0.5) gives a target of 0.5 g at the first period, (1.2, 0.5) the same target at
        // 1.2 s.
        scaling = {Scaling::Kind::sa, value};
        if (py::isinstance<py::str>(t[0])) {
            const std::string period = t[0].cast<std::string>();
            if (period != "T1" && period != "t1")
                throw py::value_error("sa's period must be a number of seconds or \"T1\", found \"" + period + "\"");
            scaling.first_period = true;
        } else {
            scaling.period = t[0].cast<double>();
            if (!(scaling.period > 0) || !std::isfinite(scaling.period))
                throw py::value_error("sa's period must be positive (s)");
        }
    }
    return scaling;
}

// The options every run of one call shares.
struct CommonOptions {
    // The order of the fields matters: run and run_many fill this struct by position. integrator
    // and damping are both strings, so swapping them would still compile.
    std::optional<int> substeps;  // none: 1 for the classic method, chosen by the equilibrium integrator
    double free_vibration = 0;
    std::optional<std::variant<double, std::vector<double>>> story_heights;
    bool history = true;
    std::optional<std::string> out;
    std::string integrator = "equilibrium";
    std::string damping = "deck";
    std::optional<double> collapse_drift_ratio;  // none: only the imk springs' ultimate drifts
    bool stop_at_collapse = false;
};

// Turns the keywords into the options of one run and raises ValueError for what is out of range.
// It is called before any thread starts, so a bad option costs no analysis; run_many calls it once
// per entry, with that entry's scaling.
RunOptions run_options(const CommonOptions& common, const PyDeck& deck, const Scaling& scaling) {
    if (common.substeps && (*common.substeps < 1 || *common.substeps > most_substeps))
        throw py::value_error("substeps must be from 1 to " + std::to_string(most_substeps));
    if (common.integrator != "equilibrium" && common.integrator != "exact" && common.integrator != "classic")
        throw py::value_error("integrator must be \"equilibrium\", \"exact\" or \"classic\"");
    if (!(common.free_vibration >= 0 && common.free_vibration <= longest_free_vibration))
        throw py::value_error("free_vibration must be from 0 to " + message_number(longest_free_vibration) +
                              " seconds, found " + message_number(common.free_vibration));
    RunOptions options;
    options.caller = Caller::python;
    // 0 stands for an omitted substeps and leaves the number to the run. It cannot be mistaken for
    // a request, as the check above refuses 0.
    options.substeps = common.substeps.value_or(0);
    options.integrator = common.integrator == "classic" ? IntegratorKind::classic
                         : common.integrator == "exact" ? IntegratorKind::exact
                                                        : IntegratorKind::equilibrium;
    if (!parse_damping_form(common.damping, options.damping))
        throw py::value_error("damping must be \"deck\", \"initial\", \"tangent\" or \"rayleigh:TA,TB\"");
    if (options.integrator == IntegratorKind::classic && options.damping.form != DampingForm::deck)
        throw py::value_error("damping belongs to the equilibrium integrator");
    options.free_vibration = common.free_vibration;
    if (common.collapse_drift_ratio) {
        if (!(*common.collapse_drift_ratio > 0) || !std::isfinite(*common.collapse_drift_ratio))
            throw py::value_error("collapse_drift_ratio must be a positive number, found " +
                                  message_number(*common.collapse_drift_ratio));
        options.collapse_drift_ratio = *common.collapse_drift_ratio;
    }
    options.stop_at_collapse = common.stop_at_collapse;
    options.scaling = scaling;
    if (common.story_heights) {
        // A single number is spread over the stories here, so the run sees one height per story:
        // 3.2 for a deck of four becomes four times 3.2. When the argument is left out the list
        // stays empty.
        if (const double* every = std::get_if<double>(&*common.story_heights))
            options.story_heights.assign(static_cast<std::size_t>(deck.n()), *every);
        else
            options.story_heights = std::get<std::vector<double>>(*common.story_heights);
    }
    if (common.out) options.out_dir = *common.out;
    return options;
}

// One analysis to run, and what became of it.
struct Job {
    // A plain pointer into a Python object, which has to stay alive until the threads are joined:
    // run_one has it as an argument, run_many holds its entries in a list.
    const PyRecord* record;
    RunOptions options;
    bool history;
    // Set when the analysis came to an end of its own, a numerical failure included, which then
    // shows in run.status. When it is null the members below say why, and job_result reads them in
    // the order refused, out_of_memory, failure.
    std::unique_ptr<PyResult> result;
    std::optional<RunStopped> refused;  // an input error: nothing ran
    std::string failure;                // any other exception's message
    bool out_of_memory = false;         // an allocation failed
};

// Runs on a worker thread without the interpreter's lock, so nothing here may touch a Python
// object; PyRecord and PyResult are C++ values and may be copied and built. Exceptions are kept in
// the job, because one that left the thread's function would end the whole process.
void run_job(const PyDeck& deck, Job& job) {
    try {
        auto result = std::make_unique<PyResult>();
        result->n = deck.n();
        result->record = *job.record;
        result->scaling = job.options.scaling;
        // The recorder is given the number of points of the record and its free vibration, and the
        // run gets a plain pointer to it as an observer. It lives on the heap, so the pointer
        // stays good when result is moved into the job.
        if (job.history) {
            result->history = std::make_unique<HistoryRecorder>(
                deck.n(), record_points(job.record->motion(), job.options.free_vibration));
            job.options.observers.push_back(result->history.get());
        }
        result->run = run_analysis(*deck.loaded, *job.record->loaded, job.options);
        // Stored last: if run_analysis throws, job.result stays null and the half-filled result is
        // freed with its history.
        job.result = std::move(result);
    } catch (const RunStopped& stop) {
        job.refused = stop;
    } catch (const std::bad_alloc&) {
        // bad_alloc has to be caught ahead of std::exception, its base class. A flag is set rather
        // than a text, so nothing needs to be allocated when memory has just run out.
        job.out_of_memory = true;
    } catch (const std::exception& error) {
        job.failure = error.what();
    }
}

// Runs `work` on `threads` threads with the interpreter's lock released.
// The calling thread waits, and looks for Ctrl-C every tenth of a second: an
// interrupt raises `interrupt` to SIGINT, which ends every analysis after its
// current step, and is raised here once the threads have ended. `work` must
// not throw. The interpreter's lock is taken back in plain code, never in a
// destructor: a daemon thread that takes it while the interpreter exits is
// ended by an unwinding from there, which the analyses' threads must
// survive, and they are interrupted and joined on the way out.
void run_released(int threads, const std::function<void()>& work, std::atomic<int>& interrupt) {
    // mutex guards running, the number of threads that have not finished. pending and failure are
    // used by the calling thread alone and need no guard.
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
    std::optional<py::error_already_set> pending;
    std::string failure;
    // From here to PyEval_RestoreThread no Python object may be touched. saved is the thread state
    // to give back, and each release in the loop below replaces it.
    PyThreadState* saved = PyEval_SaveThread();
    {
        // The function given here stops the analyses when the block is left by an unwinding: it
        // sets the flag the runs look at, so that they end soon and can be joined. The ordinary
        // way out calls join explicitly.
        JoinedThreads workers([&] { interrupt.store(SIGINT); });
        try {
            for (int t = 0; t < threads; ++t) {
                {
                    // Counted before the thread starts. If start throws, the count is one too high
                    // and would not come back to 0, so the wait below is skipped in that case and
                    // join alone waits for the threads that did start.
                    std::lock_guard<std::mutex> lock(mutex);
                    ++running;
                }
                workers.start(
                    [&] {
                        work();
                        std::lock_guard<std::mutex> lock(mutex);
                        --running;
                        finished.notify_all();
                    },
                    "analyses");
            }
        } catch (const RunStopped& stop) {
            // Only the text is kept for now. It is thrown after the interpreter's lock is back,
            // which pybind11 needs to make the Python exception.
            failure = stop.message;
        }
        std::unique_lock<std::mutex> lock(mutex);
        // Wakes when the last worker has counted itself out or after 100 ms, whichever comes
        // first. An interrupt does not leave the loop: it goes on until running is 0, since the
        // analyses still use the jobs and the flag that belong to the callers.
        while (failure.empty() &&
               !finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return running == 0; })) {
            // The mutex is let go before the interpreter's lock is requested. That request can
            // block while another Python thread runs, and a worker that finishes meanwhile needs
            // the mutex to count itself out.
            lock.unlock();
            PyEval_RestoreThread(saved);
            // PyErr_CheckSignals runs Python's signal handlers and needs the interpreter's lock;
            // off the main thread it does nothing and returns 0. Once an error is pending it is
            // not called again, so the first interrupt is the one reported. emplace takes the
            // error out of the interpreter, which must be clear of it while the thread goes on.
            if (!pending && PyErr_CheckSignals() != 0) {
                pending.emplace();
                interrupt.store(SIGINT);
            }
            saved = PyEval_SaveThread();
            lock.lock();
        }
        // The mutex must be free before join: after a failed start the workers still running need
        // it to count themselves out, and join would wait for them without end. When running is 0
        // a worker may still be leaving its function, so join is needed then too.
        lock.unlock();
        workers.join();
    }
    PyEval_RestoreThread(saved);
    if (!failure.empty()) throw std::runtime_error(failure);
    // Moved out so that KeyboardInterrupt, or whatever a signal handler raised, continues as if
    // raised here. It leaves the caller as well, so results gathered up to the interrupt are not
    // returned.
    if (pending) throw std::move(*pending);
}

// Runs the jobs on `threads` threads (at most one per job and core) with the
// interpreter's lock released, as run_released runs them.
void run_jobs(const PyDeck& deck, std::vector<Job>& jobs, int threads) {
    // interrupt and next live in this stack frame and the jobs point at the first, which holds
    // because run_released joins its threads before it returns or throws. The vector must not grow
    // once they have started, since they hold on to its elements.
    std::atomic<int> interrupt{0};
    for (Job& job : jobs) job.options.interrupt = &interrupt;
    std::atomic<std::size_t> next{0};
    run_released(
        useful_threads(threads, jobs.size()),
        [&] {
            // next++ hands out each index once, so a thread writes only to the job it took. With 5
            // jobs and 2 threads the indexes 0 to 4 are run and the threads stop on drawing 5 and
            // 6. Results stay in the order of the entries, whatever order they finish in.
            for (std::size_t k = next++; k < jobs.size(); k = next++) run_job(deck, jobs[k]);
        },
        interrupt);
}

// The message lines the command line prints on standard error for a run
// that stopped.
std::string stop_message(const RunResult& r) {
    std::string text = r.message;
    if (r.explanation != r.message) text += "\nshearsim: the analysis stopped: " + r.explanation;
    return text;
}

// The result of a job, or the exception it calls for.
py::object job_result(Job& job) {
    // Called with the interpreter's lock held, after the workers have been joined: here the
    // outcomes stored as C++ values become Python exceptions. A run stopped by a numerical failure
    // passes through as a result, and the caller decides whether to raise.
    if (job.refused) raise_input_error(*job.refused);
    if (job.out_of_memory) {
        PyErr_SetString(PyExc_MemoryError, "not enough memory for the analysis");
        throw py::error_already_set();
    }
    if (!job.result) throw std::runtime_error(job.failure);
    // Ownership passes to the Python object and job.result is null afterwards, so this can be done
    // once per job.
    return py::cast(std::move(job.result));
}

py::object run_one(const PyDeck& deck, const PyRecord& record, std::optional<double> scale, std::optional<double> pga,
                   std::optional<py::tuple> sa, const CommonOptions& common) {
    std::vector<Job> jobs;
    jobs.push_back(Job{&record, run_options(common, deck, scaling_from(scale, pga, sa)), common.history, {}, {}, {}});
    run_jobs(deck, jobs, 1);
    py::object result = job_result(jobs.front());
    // r refers into the object that result holds and is valid as long as that is. A nonzero status
    // becomes an exception here, with the result attached to it; run_many returns such a result
    // without raising.
    const RunResult& r = result.cast<const PyResult&>().run;
    if (r.status != 0) {
        const py::object type = exception_type("AnalysisError");
        py::object error = type(stop_message(r));
        error.attr("status") = r.status;
        error.attr("explanation") = r.explanation;
        error.attr("result") = result;
        PyErr_SetObject(type.ptr(), error.ptr());
        throw py::error_already_set();
    }
    return result;
}

// One entry of run_many: a Record, or (Record, scale) with scale a factor,
// None, or a dict of run()'s scaling keywords.
std::pair<const PyRecord*, Scaling> entry_of(py::handle item) {
    // The pointer returned points into the Python object of the entry and lasts only while someone
    // holds that entry; run_many appends the item to its list for that reason. A bare Record gets
    // the default Scaling.
    if (py::isinstance<PyRecord>(item)) return {&item.cast<const PyRecord&>(), Scaling{}};
    if (!py::isinstance<py::tuple>(item) || py::len(item) != 2)
        throw py::type_error("run_many takes Records or (Record, scale) pairs");
    py::tuple pair = item.cast<py::tuple>();
    const PyRecord* record = &pair[0].cast<const PyRecord&>();
    py::handle how = pair[1];
    if (how.is_none()) return {record, Scaling{}};
    if (py::isinstance<py::dict>(how)) {
        py::dict keywords = how.cast<py::dict>();
        // Unknown keys are refused, so a misspelt {"PGA": 0.4} raises TypeError and does not pass
        // for a record without a scaling.
        for (auto [key, value] : keywords) {
            const std::string name = key.cast<std::string>();
            if (name != "scale" && name != "pga" && name != "sa")
                throw py::type_error("a scaling is given by scale, pga or sa, found \"" + name + "\"");
        }
        // A key that is absent and a key set to None both give an empty optional, so scaling_from
        // sees the same as from run() and applies its rule of one scaling at most. An empty dict
        // gets the default Scaling, as None does.
        auto get = [&keywords](const char* name) -> py::object {
            return keywords.contains(name) ? py::object(keywords[name]) : py::object(py::none());
        };
        return {record, scaling_from(get("scale").cast<std::optional<double>>(),
                                     get("pga").cast<std::optional<double>>(),
                                     get("sa").cast<std::optional<py::tuple>>())};
    }
    // What is left has to convert to a number and is the factor: (record, 2) means the same as
    // (record, {"scale": 2}).
    return {record, scaling_from(how.cast<double>(), std::nullopt, std::nullopt)};
}

py::list run_many(const PyDeck& deck, py::iterable entries, std::optional<int> jobs_asked, const CommonOptions& common) {
    std::vector<Job> jobs;
    py::list records;  // keeps every record alive while the threads run
    // Entries and options are checked in this loop, before the first analysis starts. The entries
    // may come from a generator that makes each Record on the fly, and the list is then what keeps
    // them.
    for (py::handle item : entries) {
        auto [record, scaling] = entry_of(item);
        records.append(item);
        RunOptions options = run_options(common, deck, scaling);
        // jobs.size() is still the number of entries before this one, so the first writes to
        // out/1. The path has to be made before push_back.
        if (common.out) options.out_dir = *common.out + "/" + std::to_string(jobs.size() + 1);
        jobs.push_back(Job{record, std::move(options), common.history, {}, {}, {}});
    }
    // hardware_concurrency returns 0 when the number is unknown, and max makes that one thread. A
    // number given by the caller is checked as it stands, so 0 or a negative one raises.
    const int threads = jobs_asked.value_or(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    if (threads < 1) throw py::value_error("jobs must be 1 or more");
    run_jobs(deck, jobs, threads);
    py::list results;
    // The runs have ended by now. The first job in order that was refused or ended in an exception
    // raises, and the call then returns no list; a numerical failure does not raise.
    for (Job& job : jobs) results.append(job_result(job));
    return results;
}

// The spectrum of `record` at `periods` for one damping ratio.
std::vector<SpectrumRow> spectrum_rows(const PyRecord& record, const std::vector<double>& periods, double damping) {
    try {
        return response_spectrum(record.motion(), periods, damping);
    } catch (const RunStopped& stop) {
        raise_input_error(stop);
    }
}

// The spectrum as a dict of arrays: for one damping ratio, each quantity
// one value per period; for a sequence of ratios, the ratios under
// "damping" and each quantity periods x ratios, column j for ratio j.
py::dict spectrum_dict(const PyRecord& record, const std::vector<double>& periods,
                       const std::variant<double, std::vector<double>>& damping) {
    // one also decides the shape of the answer: a number gives one-dimensional arrays, while a
    // sequence gives two dimensions even when it holds a single ratio, so [0.05] yields periods x
    // 1.
    const double* one = std::get_if<double>(&damping);
    const std::vector<double> ratios = one ? std::vector<double>{*one} : std::get<std::vector<double>>(damping);
    if (ratios.empty()) throw py::value_error("damping must hold at least one ratio");
    const auto count = static_cast<py::ssize_t>(periods.size());
    const auto columns = static_cast<py::ssize_t>(ratios.size());
    std::vector<py::ssize_t> shape{count};
    if (!one) shape.push_back(columns);
    py::array_t<double> sd(shape), psv(shape), psa(shape), peak(shape);
    // The order sd, psv, psa, peak has to match the four assignments in the loop below.
    double* quantities[] = {sd.mutable_data(), psv.mutable_data(), psa.mutable_data(), peak.mutable_data()};
    for (py::ssize_t j = 0; j < columns; ++j) {
        const std::vector<SpectrumRow> rows = spectrum_rows(record, periods, ratios[static_cast<std::size_t>(j)]);
        for (py::ssize_t i = 0; i < count; ++i) {
            const SpectrumRow& row = rows[static_cast<std::size_t>(i)];
            // Periods run down and ratios across. With 3 periods and 2 ratios, period 2 and ratio
            // 1, counted from 0, go to 2 * 2 + 1 = 5, the last of six. For a single number columns
            // is 1 and j is 0, so the index is just i.
            const py::ssize_t at = i * columns + j;
            quantities[0][at] = row.sd;
            quantities[1][at] = row.psv;
            quantities[2][at] = row.psa_g;
            quantities[3][at] = row.peak_abs_acc_g;
        }
    }
    py::dict spectrum;
    // Made without a base, these arrays copy the vectors, which do not outlive the call.
    spectrum["period_s"] = py::array_t<double>(count, periods.data());
    if (!one) spectrum["damping"] = py::array_t<double>(columns, ratios.data());
    spectrum["sd_m"] = sd;
    spectrum["psv_m_s"] = psv;
    spectrum["psa_g"] = psa;
    spectrum["peak_abs_acc_g"] = peak;
    return spectrum;
}

// The demands of many results as one DataFrame: a row per result, the
// columns record, measure, value, scale, status (as results.csv names them;
// value is the target, or the factor for the measure "scale") and then the
// demands, named as edp.csv names them: those of the result with the most,
// then any others. A demand a result lacks is NaN.
py::object demands_dataframe(py::iterable results) {
    py::module_ pandas = import_pandas("shearsim.demands_dataframe");
    py::list rows;
    // names holds the longest list of demands seen so far and others the names from the remaining
    // results, without repeats. At the end names gives the main block of columns and others adds
    // what is not in it.
    std::vector<std::string> names;
    std::vector<std::string> others;
    for (py::handle item : results) {
        if (!py::isinstance<PyResult>(item)) throw py::type_error("demands_dataframe takes Results");
        const PyResult& r = item.cast<const PyResult&>();
        py::dict row;
        row["record"] = r.record.motion().path;
        row["measure"] = measure_name(r.scaling);
        row["value"] = r.scaling.kind == Scaling::Kind::factor ? r.run.scale : r.scaling.value;
        row["scale"] = r.run.scale;
        row["status"] = r.run.status;
        std::vector<std::string> mine;
        for (const auto& [name, value] : edp_columns(r.run.demands)) {
            row[py::str(name)] = value;
            mine.push_back(name);
        }
        // After the swap mine holds the list that names has just lost, so the loop below files the
        // displaced names under others. If three results have 3, 5 and 2 demands, the 3 move to
        // others when the 5 arrive, the 2 join them, and the 5 lead the columns. On a tie the
        // earlier list stays.
        if (mine.size() > names.size()) names.swap(mine);
        for (const std::string& name : mine)
            if (std::find(others.begin(), others.end(), name) == others.end()) others.push_back(name);
        rows.append(row);
    }
    py::list columns;
    for (const char* name : {"record", "measure", "value", "scale", "status"}) columns.append(name);
    for (const std::string& name : names) columns.append(name);
    for (const std::string& name : others)
        if (std::find(names.begin(), names.end(), name) == names.end()) columns.append(name);
    return pandas.attr("DataFrame")(rows, py::arg("columns") = columns);
}

// A folder of the system's temporary folder, removed with everything in it
// when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp creates the folder and overwrites the six X in place to make its name unique, so
        // it needs the string's own writable buffer, and path_ is taken from the changed text. If
        // it fails the constructor throws and the destructor does not run, so nothing is removed.
        std::string pattern = (std::filesystem::temp_directory_path() / "shearsim-campaign-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw RunStopped{status_input_error, pattern + ": cannot create a temporary folder for the campaign"};
        path_ = pattern;
    }
    ~TemporaryFolder() {
        // This overload reports a failed removal through error and does not throw for it, which
        // matters in a destructor that may run while another exception is on its way.
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Runs the campaign of `plan` (a dict with the keys of a plan file, or the
// path of one) into `out` (none: a temporary folder, removed once its tables
// are read) and returns its tables.
py::dict campaign(py::object plan, std::optional<std::string> out, std::optional<int> jobs_asked, bool restart,
                  bool keep_runs, bool report, bool frames) {
    // Refused at the start, because the files these options ask for would be removed with the
    // temporary folder. When both are set the message speaks of report.
    if (!out && (report || keep_runs))
        throw py::value_error(std::string(report ? "report=True" : "keep_runs=True") +
                              " needs out=, the folder to keep its files in");
    const int jobs = jobs_asked.value_or(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    if (jobs < 1) throw py::value_error("jobs must be 1 or more");
    // Called for its effect alone: without pandas the call fails here, before the analyses, and
    // not when their tables are read.
    if (frames) import_pandas("campaign(frames=True)");

    // 1. The plan and every input, read before anything runs. A dict's file
    //    names are relative to the current folder, as open() takes them.
    Study study;
    if (py::isinstance<py::dict>(plan)) {
        // The dict is turned into text while the interpreter's lock is still held, since plan_toml
        // walks Python objects; only then is the lock released for load_study. The guard takes it
        // back at the closing brace and also when load_study throws, so the translator finds it
        // held.
        const PlanText text{plan_toml(plan.cast<py::dict>()), "plan", false, ""};
        py::gil_scoped_release unlocked;
        study = load_study(text, jobs, Caller::python);
    } else {
        // fspath raises TypeError for an object that is no path, so a plan such as a number is
        // turned away here. Like plan_toml it has to run before the lock is released.
        const std::string path = py::module_::import("os").attr("fspath")(plan).cast<std::string>();
        py::gil_scoped_release unlocked;
        study = load_study(path, jobs, Caller::python);
    }
    // PyErr_WarnEx returns nonzero when the user's warning filters turn the warning into an
    // exception; that error is passed on and the campaign does not start.
    for (const Study::RecordEntry& record : study.records)
        if (!record.record.motion.warning.empty())
            if (PyErr_WarnEx(PyExc_UserWarning, record.record.motion.warning.c_str(), 1) != 0)
                throw py::error_already_set();

    // 2. Every analysis, with the interpreter's lock released; then the
    //    tables and statistics, as `shearsim campaign` writes them.
    std::optional<TemporaryFolder> temporary;
    // temporary lives until the function returns, so the folder is still there when the tables are
    // read at the end, and it is removed when an exception leaves the function too.
    if (!out) temporary.emplace();
    const std::string folder = out ? *out : temporary->path();
    {
        FolderLock lock = lock_campaign_folder(folder, restart, Caller::python);
        prepare_output(study, folder, restart);
        lock.share();
        std::atomic<int> interrupt{0};
        CampaignOptions options;
        options.out_dir = folder;
        options.jobs = jobs;
        options.keep_runs = keep_runs;
        options.interrupt = &interrupt;
        // Work given to run_released must not throw, so whatever run_part throws is carried out of
        // the thread in fault and rethrown on the calling thread with the interpreter's lock held.
        // A Ctrl-C leaves run_released by an exception of its own, before fault is looked at.
        std::exception_ptr fault;
        // One thread is enough: it hosts run_part, which gets the number of jobs through options,
        // while the calling thread watches for Ctrl-C.
        run_released(
            1,
            [&] {
                try {
                    run_part(study, options);
                } catch (...) {
                    fault = std::current_exception();
                }
            },
            interrupt);
        if (fault) std::rethrow_exception(fault);
        const CollectResult collected = collect_campaign(study, folder, report);
        // Tables are returned only for a complete campaign; otherwise the error names the folder
        // and what collect_campaign found missing.
        if (!collected.complete)
            throw std::runtime_error(folder + ": the campaign is incomplete: " + collected.missing);
    }

    // 3. The tables.
    const std::filesystem::path dir = folder;
    py::dict tables;
    tables["results"] = read_table((dir / "results.csv").string(), frames);
    // The keys of the dict depend on the plan: an IDA has ida, fragility and collapse_intensities
    // but no stripes, another plan stripes alone, and results and summary are there for both.
    if (study.plan.ida) {
        tables["ida"] = read_table((dir / "ida.csv").string(), frames);
        tables["fragility"] = read_table((dir / "fragility.csv").string(), frames);
        tables["collapse_intensities"] = read_table((dir / "collapse_intensities.csv").string(), frames);
    } else {
        tables["stripes"] = read_table((dir / "stripes.csv").string(), frames);
    }
    py::object file = py::module_::import("io").attr("open")((dir / "summary.json").string(), "r",
                                                               py::arg("encoding") = "utf-8");
    tables["summary"] = py::module_::import("json").attr("load")(file);
    file.attr("close")();
    return tables;
}

py::object new_exception(const char* name, const char* doc, py::object bases) {
    // bases may be one class or a tuple of them. The call returns a new reference, which
    // reinterpret_steal takes over without counting it again; borrowing would leave one reference
    // too many.
    PyObject* type = PyErr_NewExceptionWithDoc(name, doc, bases.ptr(), nullptr);
    if (type == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(type);
}

}  // namespace

// A pushover as Python holds it: the result, its arrays taken as views.
struct PyPushover {
    PushoverResult result;
    // Kept as a member because view needs storage that lives as long as the object, and the curve
    // itself holds roof displacements, not ratios.
    std::vector<double> roof_drift_ratio;
};

py::object pushover_one(const PyDeck& deck, const std::string& pattern, double to, int steps,
                        std::optional<std::variant<double, std::vector<double>>> story_heights,
                        std::optional<double> code_period, std::optional<std::string> out, bool report) {
    PushoverOptions options;
    options.caller = Caller::python;
    if (!parse_load_pattern(pattern, options.settings.pattern))
        throw py::value_error("pattern must be \"first-mode\", \"triangular\" or \"uniform\", found \"" + pattern + "\"");
    // The negated tests refuse NaN as well. The ratio is a fraction of the total height: 0.1 takes
    // the roof of a 30 m building to 3 m.
    if (!(to > 0) || !(to <= 10)) throw py::value_error("to must be a roof drift ratio above 0, at most 10, found " + message_number(to));
    if (steps < 1 || steps > 1000000) throw py::value_error("steps must be from 1 to 1000000");
    if (code_period && (!(*code_period > 0) || !std::isfinite(*code_period)))
        throw py::value_error("code_period must be a positive number of seconds");
    options.settings.to = to;
    options.settings.steps = steps;
    // 0.0 stands for a code period that was not given; one that is given cannot be 0, as the check
    // above refuses it.
    options.code_period = code_period.value_or(0.0);
    if (story_heights) {
        if (const double* every = std::get_if<double>(&*story_heights))
            options.story_heights.assign(static_cast<std::size_t>(deck.n()), *every);
        else
            options.story_heights = std::get<std::vector<double>>(*story_heights);
    }
    if (out) options.out_dir = *out;
    options.report = report && out;
    auto result = std::make_unique<PyPushover>();
    {
        // The curve is computed on the calling thread with the interpreter's lock released, so
        // other Python threads can run meanwhile. A RunStopped thrown here takes the lock back as
        // the guard goes, and the module's translator makes it an InputError.
        py::gil_scoped_release unlocked;
        result->result = run_pushover_analysis(*deck.loaded, options);
    }
    // 0.3 m at a total height of 15 m gives 0.02. The ratios are filled in before the cast below,
    // which moves result into a Python object and leaves the pointer null; status is copied for
    // the same reason.
    for (double roof : result->result.curve.roof) result->roof_drift_ratio.push_back(roof / result->result.total_height);
    const int status = result->result.status;
    py::object object = py::cast(std::move(result));
    // A numerical failure carries the whole object as .result, so Python code can still read what
    // it holds. The other nonzero statuses become InputError, with the message and status alone.
    if (status == status_numerical_failure) {
        const py::object type = exception_type("AnalysisError");
        py::object error = type(object.cast<const PyPushover&>().result.message);
        error.attr("status") = status;
        error.attr("result") = object;
        PyErr_SetObject(type.ptr(), error.ptr());
        throw py::error_already_set();
    }
    if (status != 0) {
        set_error(exception_type("InputError"), object.cast<const PyPushover&>().result.message, status);
        throw py::error_already_set();
    }
    return object;
}

}  // namespace shearsim

// Runs when Python imports the module. The exception types are made first and stored as
// attributes, where exception_type finds them by name at the time of raising. Getters that take
// self as a py::object do so to have an owner for view; those that take a const reference return
// values of their own.
PYBIND11_MODULE(shearsim, m) {
    using namespace shearsim;
    m.doc() = "Nonlinear earthquake response of a multi-story shear building.";
    m.attr("__version__") = program_version();

    // 1. Exceptions: input errors and numerical failures, with the command
    //    line's messages.
    const py::object error = new_exception("shearsim.Error", "An analysis or its input could not be completed.",
                                            py::reinterpret_borrow<py::object>(PyExc_Exception));
    m.attr("Error") = error;
    // This type and AnalysisError have Error as a base, so one except clause catches both. The
    // second base lets code that knows nothing of the module catch them as ValueError and
    // RuntimeError.
    m.attr("InputError") = new_exception(
        "shearsim.InputError", "An input error: a file or value that cannot be read or used (status 1).",
        py::make_tuple(error, py::handle(PyExc_ValueError)));
    m.attr("AnalysisError") = new_exception(
        "shearsim.AnalysisError",
        "A numerical failure stopped the analysis (status 3); .result holds its results up to the stop.",
        py::make_tuple(error, py::handle(PyExc_RuntimeError)));
    // Serves the bindings that let a RunStopped escape, so campaign and pushover_one need no
    // handler of their own. An exception of another type leaves the lambda again and pybind11
    // hands it to its next translator, which makes RuntimeError of std::runtime_error. Inside a
    // translator the error is only set, not thrown.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const RunStopped& stop) {
            set_error(exception_type("InputError"), stop.message, stop.status);
        }
    });

    // 2. Stories and decks.
    py::class_<Story>(m, "Story", "The elements of one story; each is given as a tuple or left out (None).")
        .def(py::init([](std::optional<Triple> bilinear, std::optional<Triple> slip,
                         std::optional<Quintuple> trilinear) { return Story{bilinear, slip, trilinear}; }),
             py::kw_only(), py::arg("bilinear") = py::none(), py::arg("slip") = py::none(),
             py::arg("trilinear") = py::none(),
             "bilinear=(k1, k2, dy), slip=(k1, k2, dy), trilinear=(k1, k2, k3, dc, dy)")
        .def_readonly("bilinear", &Story::bilinear)
        .def_readonly("slip", &Story::slip)
        .def_readonly("trilinear", &Story::trilinear)
        .def("__eq__", [](const Story& a, const Story& b) { return a == b; })
        .def("__repr__", &story_repr);

    py::class_<PyDeck>(m, "Deck", "A structure deck: masses, damping and the elements of every story.")
        .def(py::init(&make_deck), py::kw_only(), py::arg("masses"), py::arg("damping_ratio") = py::none(),
             py::arg("damping_matrix") = py::none(), py::arg("stories"),
             "masses story 1 first; damping_ratio (0.05 when no damping is given) or damping_matrix (n x n); "
             "stories a list of Story, story 1 first")
        .def_static(
            "read",
            [](const std::string& path) {
                try {
                    return PyDeck{std::make_shared<const LoadedDeck>(load_deck(path))};
                } catch (const RunStopped& stop) {
                    raise_input_error(stop);
                }
            },
            py::arg("path"),
            "Reads a deck in the classic format or a model file (TOML), told apart by their content. A model's "
            "story heights serve every run that gives none.")
        .def(
            "write",
            [](const PyDeck& d, const std::string& path) { write_text_file(path, classic_text(d)); },
            py::arg("path"), "Writes the deck in the classic format.")
        .def("text", &classic_text, "The deck in the classic format.")
        .def_property_readonly("path", [](const PyDeck& d) { return d.loaded->path; })
        .def_property_readonly("is_model", [](const PyDeck& d) { return d.loaded->model; },
                               "Whether it was read from a model file.")
        .def_property_readonly(
            "story_heights",
            [](const PyDeck& d) -> std::optional<std::vector<double>> {
                if (d.loaded->heights.empty()) return std::nullopt;
                return d.loaded->heights;
            },
            "The model file's story heights, m, story 1 first; None when it gives none (and for a classic deck).")
        .def_property_readonly("sha256", [](const PyDeck& d) { return d.loaded->sha256; })
        .def_property_readonly("masses", &deck_masses)
        .def_property_readonly("stories", &deck_stories)
        .def_property_readonly("damping_ratio",
                               [](const PyDeck& d) -> std::optional<double> {
                                   // One of damping_ratio and damping_matrix is None and the other
                                   // is not, since both look at idamp: 0 goes with the ratio,
                                   // another value with the matrix.
                                   if (d.deck().idamp != 0) return std::nullopt;
                                   return d.deck().h;
                               })
        .def_property_readonly("damping_matrix",
                               [](const PyDeck& d) -> py::object {
                                   if (d.deck().idamp == 0) return py::none();
                                   const int n = d.n();
                                   // Copied entry by entry, as the stored matrix has nmax for its
                                   // dimension and not n. Being a copy it is writable, and
                                   // changing it leaves the deck as it was.
                                   py::array_t<double> xc({n, n});
                                   for (int i = 1; i <= n; ++i)
                                       for (int j = 1; j <= n; ++j)
                                           xc.mutable_at(i - 1, j - 1) = d.deck().xc[idx(i, j, nmax)];
                                   return xc;
                               })
        .def("__len__", &PyDeck::n)
        .def("__eq__", &same_deck)
        .def("__repr__", [](const PyDeck& d) {
            return "<shearsim.Deck " + std::to_string(d.n()) + " stories from " + d.loaded->path + ">";
        });

    // 3. Records.
    py::class_<PyRecord>(m, "Record", "A ground-motion record: an interval and accelerations.")
        .def(py::init(&make_record), py::arg("dt"), py::arg("values"), py::arg("units") = "g",
             py::arg("name") = py::none(),
             "values[k] is reached at time (k + 1) * dt, after 0 at time 0; units g, m/s2 or cm/s2; name: what "
             "messages and tables call the record (its .path), \"<record>\" when not given")
        .def_static("read", &read_record, py::arg("path"), py::arg("format") = "auto",
                    py::arg("units") = py::none(), py::arg("dt") = py::none(),
                    "Reads a record: format auto, wave, at2, smc or table; units and dt where the file does not "
                    "give them.")
        .def_property_readonly("dt", [](const PyRecord& r) { return r.motion().interval; })
        .def_property_readonly("path", [](const PyRecord& r) { return r.motion().path; })
        .def_property_readonly("format", [](const PyRecord& r) { return std::string(format_name(r.motion().format)); })
        .def_property_readonly("units", [](const PyRecord& r) { return std::string(unit_name(r.motion().units)); })
        .def_property_readonly("sha256", [](const PyRecord& r) { return r.loaded->sha256; })
        .def_property_readonly(
            "values",
            [](py::object self) {
                // self is taken as a Python object because view needs an owner: the array keeps
                // the Record alive, and the Record its values. Asking again gives another array
                // over the same storage.
                const PyRecord& r = self.cast<const PyRecord&>();
                return view(r.motion().values, r.motion().values.size(), 0, self);
            },
            "The accelerations in cm/s2, as the analysis takes them.")
        .def_property_readonly("pga", [](const PyRecord& r) { return peak_ground_acceleration_g(r.motion()); },
                               "Peak ground acceleration, g.")
        .def(
            "scaled",
            [](const PyRecord& r, double factor) {
                // The new record keeps the sha256 and detected of the one it is made from, so the
                // hash goes on naming the source and not the scaled values. Zero and negative
                // factors are allowed: -1 turns the record's sign, which run(scale=-1) refuses.
                require_finite(factor, "the factor");
                return PyRecord{std::make_shared<const LoadedRecord>(
                    LoadedRecord{scaled(r.motion(), factor), r.loaded->sha256, r.loaded->detected})};
            },
            py::arg("factor"), "The record with every value multiplied by factor.")
        .def("spectrum", &spectrum_dict, py::arg("periods"), py::arg("damping") = 0.05,
             "Elastic spectrum, 5%-damped unless damping says otherwise: a dict of arrays period_s, sd_m, psv_m_s, "
             "psa_g, peak_abs_acc_g, one value per period. damping may be a sequence of ratios: the dict then also "
             "holds them as damping, and each quantity is an array of periods x ratios (column j for damping[j]).")
        .def("__len__", [](const PyRecord& r) { return r.motion().values.size(); })
        .def("__repr__", [](const PyRecord& r) {
            return "<shearsim.Record " + r.motion().path + ": " + std::to_string(r.motion().values.size()) +
                   " values at " + number_text(r.motion().interval) + " s>";
        });

    // 4. Results.
    auto history_array = [](std::vector<double> HistoryRecorder::*quantity) {
        // Makes the getter of one history quantity from a pointer to its member of
        // HistoryRecorder, which the getter keeps by value. The stories of one record point lie
        // side by side in the storage, so row i is the building at point i.
        return [quantity](py::object self) {
            const PyResult& r = self.cast<const PyResult&>();
            const HistoryRecorder& h = history_of(r);
            return view(h.*quantity, h.points(), static_cast<std::size_t>(r.n), self);
        };
    };
    py::class_<Collapse>(m, "Collapse", "Whether the building collapsed, and where, when and why it did first.")
        .def_readonly("collapsed", &Collapse::collapsed)
        .def_property_readonly("story",
                               [](const Collapse& c) -> std::optional<int> {
                                   // story, time and reason are None together when collapsed is
                                   // false, so what these fields then hold is not shown.
                                   if (!c.collapsed) return std::nullopt;
                                   return c.story;
                               },
                               "The story, from 1; None without a collapse.")
        .def_property_readonly("time",
                               [](const Collapse& c) -> std::optional<double> {
                                   if (!c.collapsed) return std::nullopt;
                                   return c.time;
                               },
                               "s; None without a collapse.")
        .def_property_readonly("reason",
                               [](const Collapse& c) -> std::optional<std::string> {
                                   if (!c.collapsed) return std::nullopt;
                                   return "its drift passed " + c.reason;
                               },
                               "What the story's drift passed, in words; None without a collapse.")
        .def("__bool__", [](const Collapse& c) { return c.collapsed; })
        .def("__repr__", [](const Collapse& c) {
            if (!c.collapsed) return std::string("<shearsim.Collapse none>");
            return "<shearsim.Collapse of story " + std::to_string(c.story) + " at " + message_number(c.time) +
                   " s: its drift passed " + c.reason + ">";
        });

    // Result has no constructor in Python: it comes from run or run_many through the cast in
    // job_result. complete asks for more than status 0, since a run ended by stop_at_collapse has
    // status 0 too.
    py::class_<PyResult>(m, "Result", "One analysis: how it ended, the modes, the histories and the demands.")
        .def_property_readonly("status", [](const PyResult& r) { return r.run.status; })
        .def_property_readonly("message", [](const PyResult& r) { return r.run.message; })
        .def_property_readonly("explanation", [](const PyResult& r) { return r.run.explanation; })
        .def_property_readonly("complete",
                               [](const PyResult& r) { return r.run.status == 0 && !r.run.stopped_at_collapse; })
        .def_property_readonly("collapse", [](const PyResult& r) { return r.run.collapse; },
                               "The first collapse: a story past its imk spring's ultimate drift or the "
                               "collapse drift ratio.")
        .def_property_readonly("stopped_at_collapse", [](const PyResult& r) { return r.run.stopped_at_collapse; },
                               "The run ended at the collapse, as stop_at_collapse asked.")
        .def_property_readonly("points_done", [](const PyResult& r) { return r.run.points_done; })
        .def_property_readonly("time_reached", [](const PyResult& r) { return r.run.time_reached; })
        .def_property_readonly("warnings", [](const PyResult& r) { return r.run.warnings; },
                               "What the run found implausible or passed over (a decimal comma in the deck, a "
                               "target above 5 g, ...), as summary.json's warnings.")
        .def_property_readonly("record", [](const PyResult& r) { return r.record; },
                               "The Record the analysis ran (its .path names it), before scaling.")
        .def_property_readonly("scale", [](const PyResult& r) { return r.run.scale; },
                               "The factor applied to every value of the record.")
        .def_property_readonly("measure", [](const PyResult& r) { return measure_name(r.scaling); },
                               "How the record was scaled: \"scale\" (by a factor, or not at all), \"pga\", "
                               "\"sa_t1\" or \"sa(T)\" (T in s), as summary.json names it.")
        .def_property_readonly("target",
                               [](const PyResult& r) -> std::optional<double> {
                                   if (r.scaling.kind == Scaling::Kind::factor) return std::nullopt;
                                   return r.scaling.value;
                               },
                               "The target intensity of pga or sa, g; None when scaled by a factor.")
        .def_property_readonly("pga", [](const PyResult& r) { return r.run.pga_g; }, "PGA of the scaled record, g")
        .def_property_readonly("sa_t1", [](const PyResult& r) { return r.run.sa_t1_g; },
                               "5%-damped PSa of the scaled record at the first period, g")
        .def_property_readonly(
            "periods",
            [](py::object self) {
                const PyResult& r = self.cast<const PyResult&>();
                return view(r.run.periods, r.run.periods.size(), 0, self);
            },
            "Periods of the initial structure, s, the longest first: a numpy array.")
        .def_property_readonly(
            "modes",
            [](const PyResult& r) {
                // Column m is mode m + 1, row k floor k + 1.
                const int n = static_cast<int>(r.run.periods.size());
                // mode_shapes stores one mode after another, n floors each, while the array has
                // floors down and modes across, so the copy transposes. For n = 3 the second mode
                // at the first floor is entry 1 * 3 + 0 = 3 and goes to modes(0, 1).
                py::array_t<double> modes({n, n});
                for (int m = 0; m < n; ++m)
                    for (int k = 0; k < n; ++k) modes.mutable_at(k, m) = r.run.mode_shapes[m * n + k];
                py::array array = modes;
                make_read_only(array);
                return array;
            },
            "Mass-normalised mode shapes: column m is mode m + 1 (the longest period first), row k floor k + 1.")
        .def_property_readonly(
            "time",
            [](py::object self) {
                const HistoryRecorder& h = history_of(self.cast<const PyResult&>());
                return view(h.time, h.points(), 0, self);
            },
            "Times of the record points from 0, s.")
        .def_property_readonly("acceleration", history_array(&HistoryRecorder::acceleration),
                               "Absolute floor accelerations, m/s2: points x stories.")
        .def_property_readonly("velocity", history_array(&HistoryRecorder::velocity),
                               "Floor velocities relative to the ground, m/s: points x stories.")
        .def_property_readonly("displacement", history_array(&HistoryRecorder::displacement),
                               "Floor displacements relative to the ground, m: points x stories.")
        .def_property_readonly("drift", history_array(&HistoryRecorder::drift), "Story drifts, m: points x stories.")
        .def_property_readonly("shear", history_array(&HistoryRecorder::shear),
                               "Story shears, the deck's force unit: points x stories.")
        .def_property_readonly("demands", [](const PyResult& r) { return demands_dict(r.run.demands); },
                               "The demands named as edp.csv names them.")
        .def("demands_table",
             [](const PyResult& r) {
                 return demands_table(r.run.demands,
                                      "drift ratios need story heights: give run() story_heights, or heights in a "
                                      "model file");
             },
             "The demands story by story, as the command line prints them.")
        .def(
            "to_dataframe",
            [](py::object self) {
                const PyResult& r = self.cast<const PyResult&>();
                const HistoryRecorder& h = history_of(r);
                py::module_ pandas = import_pandas("Result.to_dataframe");
                // The column names are matched to the data by position: the first is the time,
                // then come five per story in the order of quantities below. If history_header
                // changes its order, quantities has to change with it.
                const std::string header = history_header(r.n);
                std::vector<std::string> names;
                // Splits at the commas. The last name has none after it, so end becomes size() and
                // start size() + 1, which ends the loop: for "t,a" start is 0, then 2, and stops
                // at 4.
                for (std::size_t start = 0, end = 0; start <= header.size(); start = end + 1) {
                    end = header.find(',', start);
                    if (end == std::string::npos) end = header.size();
                    names.push_back(header.substr(start, end - start));
                }
                py::dict columns;
                columns[py::str(names[0])] = view(h.time, h.points(), 0, self);
                const std::vector<double>* quantities[] = {&h.acceleration, &h.velocity, &h.displacement, &h.drift,
                                                           &h.shear};
                // Two stories need 11 names. The drift (q = 3) of the second story (j = 1) is
                // names[1 + 5 + 3], the tenth, and its data are column 1 of h.drift.
                for (int j = 0; j < r.n; ++j)
                    for (int q = 0; q < 5; ++q)
                        columns[py::str(names[1 + 5 * j + q])] =
                            column_view(*quantities[q], h.points(), static_cast<std::size_t>(r.n),
                                        static_cast<std::size_t>(j), self);
                return pandas.attr("DataFrame")(columns);
            },
            "The history as a pandas DataFrame, its columns named as history.csv names them.")
        .def("__repr__", [](const PyResult& r) {
            return "<shearsim.Result status " + std::to_string(r.run.status) + ", " + std::to_string(r.n) +
                   " stories, " + std::to_string(r.run.points_done) + " points>";
        });

    // 5. Running analyses.
    m.def(
        "run",
        [](const PyDeck& deck, const PyRecord& record, std::optional<double> scale, std::optional<double> pga,
           std::optional<py::tuple> sa, std::optional<int> substeps, double free_vibration,
           std::optional<std::variant<double, std::vector<double>>> story_heights, bool history,
           std::optional<std::string> out, std::string integrator, std::string damping,
           std::optional<double> collapse_drift_ratio, bool stop_at_collapse) {
            return run_one(deck, record, scale, pga, sa,
                           CommonOptions{substeps, free_vibration, story_heights, history, out, integrator, damping,
                                         collapse_drift_ratio, stop_at_collapse});
        },
        py::arg("deck"), py::arg("record"), py::kw_only(), py::arg("scale") = py::none(),
        py::arg("pga") = py::none(), py::arg("sa") = py::none(), py::arg("substeps") = py::none(),
        py::arg("free_vibration") = 0.0, py::arg("story_heights") = py::none(), py::arg("history") = true,
        py::arg("out") = py::none(), py::arg("integrator") = "equilibrium", py::arg("damping") = "deck",
        py::arg("collapse_drift_ratio") = py::none(), py::arg("stop_at_collapse") = false,
        "Runs one analysis. scale: a factor; pga: a target PGA in g; sa: (period, g) or (\"T1\", g). "
        "story_heights: one height for every story or one per story, m (default: a model file's own). "
        "collapse_drift_ratio: a story drift ratio at which the building counts as collapsed (needs story heights); "
        "stop_at_collapse: end the run at the first collapse (status 0, .stopped_at_collapse). "
        "out: a folder to write the files of "
        "`shearsim run` into. Raises InputError, or AnalysisError (with .result) on a numerical failure.");
    // Unlike run, this keeps no history by default; with history=True each result holds five
    // values per story and record point. jobs may be given by position, the options after it by
    // keyword only.
    m.def(
        "run_many",
        [](const PyDeck& deck, py::iterable entries, std::optional<int> jobs, std::optional<int> substeps,
           double free_vibration, std::optional<std::variant<double, std::vector<double>>> story_heights,
           bool history, std::optional<std::string> out, std::string integrator, std::string damping,
           std::optional<double> collapse_drift_ratio, bool stop_at_collapse) {
            return run_many(deck, entries, jobs,
                            CommonOptions{substeps, free_vibration, story_heights, history, out, integrator, damping,
                                          collapse_drift_ratio, stop_at_collapse});
        },
        py::arg("deck"), py::arg("records_and_scales"), py::arg("jobs") = py::none(), py::kw_only(),
        py::arg("substeps") = py::none(), py::arg("free_vibration") = 0.0, py::arg("story_heights") = py::none(),
        py::arg("history") = false, py::arg("out") = py::none(), py::arg("integrator") = "equilibrium",
        py::arg("damping") = "deck", py::arg("collapse_drift_ratio") = py::none(), py::arg("stop_at_collapse") = false,
        "Runs one analysis per entry (a Record, or (Record, scale) with scale a factor or a dict "
        "{\"pga\": g} / {\"sa\": (T, g)}) on `jobs` threads (default, and at most: every core). Returns the results in "
        "order; an analysis stopped by a numerical failure is a result with status 3, not an exception. Each "
        "result names its .record, .scale, .measure and .target. out: a folder, each run's files in out/1, "
        "out/2, ...");
    // Results with a nonzero status are taken too, such as the .result of an AnalysisError; the
    // status column tells them apart.
    m.def("demands_dataframe", &demands_dataframe, py::arg("results"),
          "The demands of many results as a pandas DataFrame: one row per result, the columns record (its path), "
          "measure, value (the target, or the factor for measure \"scale\"), scale and status, as results.csv names "
          "them, then the demands as edp.csv names them (NaN where a result has none). Needs pandas.");

    // 6. Studies.
    m.def("campaign", &campaign, py::arg("plan"), py::kw_only(), py::arg("out") = py::none(),
          py::arg("jobs") = py::none(), py::arg("restart") = false, py::arg("keep_runs") = false,
          py::arg("report") = false, py::arg("frames") = false,
          "Runs the study of a plan as `shearsim campaign` runs it: plan is a dict with the keys of a plan file "
          "(file names relative to the current folder) or the path of a plan file (TOML; names relative to its "
          "folder). out: the output folder, which keeps every file the command writes and makes the campaign "
          "resumable (restart=True empties one that holds another campaign; keep_runs and report as --keep-runs "
          "and --report); without it a temporary folder is used and removed. jobs: analyses side by side (default, "
          "and at most: every core). Returns a dict of tables, each a numpy structured array (a pandas DataFrame "
          "with frames=True) under the column names of its file: \"results\" (results.csv), for an IDA \"ida\", "
          "\"fragility\" and \"collapse_intensities\", for stripes \"stripes\"; and \"summary\", summary.json as "
          "a dict. Raises InputError for a plan or input the command refuses.");

    // 7. Pushovers.
    py::class_<PyPushover>(m, "Pushover", "A static pushover: its curve point by point and the values of its summary.")
        .def_property_readonly("status", [](const PyPushover& p) { return p.result.status; })
        .def_property_readonly("message", [](const PyPushover& p) { return p.result.message; })
        .def_property_readonly("strength_lost", [](const PyPushover& p) { return p.result.curve.strength_lost; },
                               "It ended where the base shear fell to zero after its peak.")
        .def_property_readonly("pattern", [](const PyPushover& p) { return p.result.curve.pattern; },
                               "The floor forces per unit base shear, floor 1 first.")
        .def_property_readonly(
            "roof_drift_ratio",
            [](py::object self) {
                const PyPushover& p = self.cast<const PyPushover&>();
                return view(p.roof_drift_ratio, p.roof_drift_ratio.size(), 0, self);
            },
            "Roof displacement over the total height, per point.")
        .def_property_readonly(
            "base_shear",
            [](py::object self) {
                const PyPushover& p = self.cast<const PyPushover&>();
                return view(p.result.curve.base_shear, p.result.curve.base_shear.size(), 0, self);
            },
            "The base shear per point, the model's force unit.")
        .def_property_readonly(
            "drifts",
            [](py::object self) {
                const PyPushover& p = self.cast<const PyPushover&>();
                // The number of points follows from the size of the storage: 12 values for 3
                // stories are 4 points, a 4 x 3 array. As in the histories, one row holds the
                // stories of one point.
                const std::size_t n = static_cast<std::size_t>(p.result.curve.n);
                return view(p.result.curve.drift, p.result.curve.drift.size() / n, n, self);
            },
            "Story drifts, m: points x stories.")
        .def_property_readonly(
            "shears",
            [](py::object self) {
                const PyPushover& p = self.cast<const PyPushover&>();
                const std::size_t n = static_cast<std::size_t>(p.result.curve.n);
                return view(p.result.curve.shear, p.result.curve.shear.size() / n, n, self);
            },
            "Story shears: points x stories.")
        .def_property_readonly("peak_base_shear", [](const PyPushover& p) { return p.result.summary.peak_base_shear; })
        .def_property_readonly("peak_roof_drift_ratio", [](const PyPushover& p) {
            // Formed with the same total height as roof_drift_ratio, so the peak can be compared
            // with the curve directly.
            return p.result.summary.peak_roof_displacement / p.result.total_height; })
        .def_property_readonly("first_period", [](const PyPushover& p) { return p.result.summary.first_period; })
        .def_property_readonly("period", [](const PyPushover& p) { return p.result.summary.period; },
                               "max(T, T1), s: the period of the effective yield drift.")
        .def_property_readonly("c0", [](const PyPushover& p) { return p.result.summary.c0; })
        .def_property_readonly("seismic_weight", [](const PyPushover& p) { return p.result.summary.weight; })
        .def_property_readonly("effective_yield_roof_drift",
                               [](const PyPushover& p) { return p.result.summary.yield_roof_displacement; },
                               "delta_y,eff = C0 (Vmax / W) (g / 4 pi^2) max(T, T1)^2, m.")
        .def_property_readonly("ultimate_roof_drift",
                               [](const PyPushover& p) -> std::optional<double> {
                                   // ductility is None under the same condition, as it is derived
                                   // from this drift, so a test of one serves for both.
                                   if (!p.result.summary.ultimate_reached) return std::nullopt;
                                   return p.result.summary.ultimate_roof_displacement;
                               },
                               "The roof displacement at 0.8 Vmax after the peak, m; None when not reached.")
        .def_property_readonly("ductility",
                               [](const PyPushover& p) -> std::optional<double> {
                                   if (!p.result.summary.ultimate_reached) return std::nullopt;
                                   return p.result.summary.ductility;
                               },
                               "mu_T = ultimate / effective yield roof drift; None when not reached.")
        .def("__repr__", [](const PyPushover& p) {
            return "<shearsim.Pushover status " + std::to_string(p.result.status) + ", " +
                   std::to_string(p.result.curve.roof.size()) + " points, peak base shear " +
                   message_number(p.result.summary.peak_base_shear) + ">";
        });
    // With the default to the target is a tenth of the total height, 1.2 m for a 12 m building. A
    // classic deck carries no heights, so story_heights has to supply them there.
    m.def("pushover", &pushover_one, py::arg("deck"), py::kw_only(), py::arg("pattern") = "first-mode",
          py::arg("to") = 0.1, py::arg("steps") = 200, py::arg("story_heights") = py::none(),
          py::arg("code_period") = py::none(), py::arg("out") = py::none(), py::arg("report") = false,
          "A static pushover to the roof drift ratio `to`, as `shearsim pushover` runs it. pattern: first-mode, "
          "triangular or uniform; story_heights: one for every story or one per story, m (default: the model's); "
          "code_period: T for max(T, T1), s; out: a folder for pushover.csv and summary.json (report: also "
          "report.html). Raises InputError, or AnalysisError (with .result) when an increment does not converge.");
}
