// One analysis as the commands run it: a deck and a record loaded once, the
// analysis set up from them with its options, run with its observers, and
// its files written into a results folder.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "driver/analysis.h"
#include "integrators/integrator.h"
#include "records/ground_motion.h"
#include "results/collapse_watch.h"
#include "results/demands.h"

namespace shearsim {

// A building as read from a classic deck or a model file, ready to be copied
// into any number of analyses.
struct LoadedDeck {
    std::string path;
    std::string sha256;
    std::unique_ptr<Deck> deck;
    std::unique_ptr<Elements> elements;
    // What a model file adds: its story heights (empty when it gives none),
    // its damping form, the units of its masses and forces, and why the
    // classic integrator cannot run it ("" when it can). A deck leaves them
    // so: its units are its own, force = mass unit x m/s^2.
    bool model = false;
    std::string title;
    bool p_delta = false;
    std::vector<double> heights;
    DampingChoice damping;
    std::string mass_unit;
    std::string force_unit;
    std::string not_classic;
    // What the reading passed over: the lines of a classic deck that go on
    // with a further number after the value read (a decimal comma, mostly).
    std::vector<std::string> warnings;
};

// A ground-motion record as read, with the digest of its file.
struct LoadedRecord {
    GroundMotion motion;  // values in cm/s^2, values[k] at time (k + 1) * interval
    std::string sha256;
    bool detected = false;  // the format was told from the content
};

// Reads a classic deck or a model file, told apart by their content; every
// failure ends in RunStopped (status 1) naming the file and line.
LoadedDeck load_deck(const std::string& path);

// The unit of force the results of `deck` are in, as summaries write it.
std::string force_unit_name(const LoadedDeck& deck);

// Reads a record in any of the formats, with no limit on its length.
LoadedRecord load_record(const std::string& path, const RecordOptions& options);

// A deck from its classic text held in memory, named `name` in the messages
// (as load_deck reads a file); the digest is that of the text.
LoadedDeck deck_from_text(const std::string& name, std::string text);

// A record that was not read from a file, such as one built by a program.
LoadedRecord record_from_motion(GroundMotion motion);

// How the record is scaled before the run: by a factor, to a target peak
// ground acceleration, or to a target 5%-damped pseudo-spectral acceleration
// at a period (the building's first period when `first_period` is set).
struct Scaling {
    enum class Kind { factor, pga, sa } kind = Kind::factor;
    double value = 1;           // the factor, or the target in g
    double period = 0;          // s, for sa
    bool first_period = false;  // sa at T1
};

// The measure a scaling names, as plans and summaries write it: "scale",
// "pga" or "sa_t1" / "sa(T)".
std::string measure_name(const Scaling& scaling);

enum class HistoryKind { csv, classic, none };

// The bounds of the options every interface takes: sub-steps per record
// interval, and seconds of free vibration appended.
constexpr int most_substeps = 1000000;
constexpr double longest_free_vibration = 1e6;

struct RunOptions {
    IntegratorKind integrator = IntegratorKind::equilibrium;
    int substeps = 0;              // sub-steps per record interval; 0: 1 for the classic
                                   // method, chosen from the periods by the equilibrium integrator
    DampingChoice damping;         // equilibrium: the damping form
    double beta = 1.0 / 6.0;       // equilibrium: Newmark's beta (gamma is 1/2)
    bool beta_given = false;       // the caller asked for this beta: kept, with a warning, where
                                   // the sub-steps given make it unstable; else the run takes
                                   // beta 1/4 there (see equilibrium_stepping)
    double free_vibration = 0;     // seconds of zero ground motion appended
    Scaling scaling;               // the factor on every record value, or what sets it
    std::vector<double> story_heights;  // m, one per story, or empty
    std::string out_dir;           // results folder; empty: no files
    HistoryKind history = HistoryKind::csv;
    const std::atomic<int>* interrupt = nullptr;
    std::vector<PointObserver*> observers;  // further observers, after the writers
    bool report = false;           // also report.html (needs out_dir)
    double collapse_drift_ratio = 0;  // a story's drift ratio at which the building collapses; 0: none
    bool stop_at_collapse = false;    // end the run at the first collapse (status 0)
    Caller caller = Caller::command_line;  // how messages name the options (--story-height(s), story_heights=)
};

// What the reading of the inputs passed over and what in them is
// implausible in the units the program reads them in, one line each, as
// standard error, summary.json and the report show them: the deck's lines
// with a further number passed over, the lines of a wave file with several
// values, a PGA or Sa target above 5 g, a period asked for outside 0.01 to
// 20 s, story heights (the options', else a model's) outside 1.5 to 20 m.
// RunResult::warnings begins with these.
std::vector<std::string> run_warnings(const LoadedDeck& deck, const LoadedRecord& record, const RunOptions& options);

// The first period of the initial structure of `deck`, s: NaN when its
// modal analysis fails.
double first_period(const LoadedDeck& deck);

// The record points of a run of `motion` with `free_vibration` seconds of
// rest appended, time 0 included: the rows of its history.
std::size_t record_points(const GroundMotion& motion, double free_vibration);

struct RunResult {
    int status = 0;                // 0, or that of the RunStopped that ended the run
    std::string message;           // the stop's own message line, empty on success
    std::string explanation;       // what stopped the run, in an engineer's terms
    int points_done = 0;           // time points computed
    int nstep = 0;                 // time points the run was to compute
    double time_reached = 0;       // time of the last point computed
    std::vector<double> periods;   // of the initial structure, the longest first
    std::vector<double> mode_shapes;  // n x n: mode m (from 0, the longest period first)
                                      // at m * n, floor 1 first, of unit generalized mass
    double scale = 1;              // the factor applied to every record value
    double pga_g = 0;              // peak ground acceleration of the scaled record, g
    double sa_t1_g = 0;            // its 5%-damped PSa at the first period, g
    std::string mode_report;       // the classic report, for standard error
    Demands demands;               // up to the last point computed
    int substeps = 1;              // sub-steps per record interval used
    EquilibriumReport equilibrium; // what the equilibrium integrator chose and met
    ExactReport exact;             // what the exact integrator met
    Collapse collapse;             // the first collapse, when one came
    bool stopped_at_collapse = false;  // the run ended there, asked to
    std::vector<std::string> warnings;  // run_warnings, then what the analysis found implausible:
                                        // a first period outside 0.01 to 20 s, beta changed for
                                        // stability or kept unstable, a peak drift ratio above 1,
                                        // an energy balance error above 1e-3
    std::string write_failure;     // the first file of the results folder that could not be
                                   // written, with the reason, as its message; empty when
                                   // every file was written
};

// The lines `run` prints above its demands table: the first period T1, the
// scale factor (and the target that set it) and the intensity reached, PGA
// and Sa(T1).
std::string intensity_lines(const RunOptions& options, const RunResult& result);

// What edp.csv says of a run that stopped early, as its comment line: where
// and why it stopped; empty for a run that ran to its end.
std::string stop_note(const RunResult& result);

// Runs one analysis of `deck` under `record` with `options`, writing
// history.csv (or output.csv), modes.txt, edp.csv, summary.json and, when
// asked, report.html into options.out_dir when it is given. Input errors of
// the record (a bad interval, story heights that do not fit the deck, a
// record that cannot be scaled to its target) end in RunStopped before any
// file is written; so does a results folder that cannot be created or that
// another run is writing into (it is locked while the run writes there).
// The result files of an earlier run in the folder are removed first, so
// that it never holds a mix of two runs. Every file is written under a
// temporary name and renamed into place once complete. Everything that ends
// the analysis itself is reported in the result, with the files written up
// to it; so is a file that cannot be written (status 1, write_failure), which
// is removed, the other files still being written.
RunResult run_analysis(const LoadedDeck& deck, const LoadedRecord& record, const RunOptions& options);

// The version of the program, as --version prints it.
const char* program_version();

}  // namespace shearsim
