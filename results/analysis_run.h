// One analysis as the commands run it: a deck and a record loaded once, the
// analysis set up from them with its options, run with its observers, and
// its files written into a results folder.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "driver/analysis.h"
#include "results/demands.h"

namespace shearsim {

// A structure deck as read, ready to be copied into any number of analyses.
struct LoadedDeck {
    std::string path;
    std::string sha256;
    std::unique_ptr<Deck> deck;
    std::unique_ptr<Elements> elements;
};

// A ground-motion record as read: the values in cm/s^2, values[k] at time
// (k + 1) * interval, the ground at rest at time 0.
struct LoadedRecord {
    std::string path;
    std::string sha256;
    std::string format;  // the format it was read as
    std::string units;   // the units of the file
    double interval = 0;
    std::vector<double> values;
};

// Reads a deck; every failure ends in RunStopped (status 1) naming the file
// and line.
LoadedDeck load_deck(const std::string& path);

// Reads a record in the classic format, with no limit on its length.
LoadedRecord load_wave_record(const std::string& path);

enum class HistoryKind { csv, classic, none };

struct RunOptions {
    int substeps = 1;              // sub-steps per record interval
    double free_vibration = 0;     // seconds of zero ground motion appended
    double scale = 1;              // factor on every record value
    std::vector<double> story_heights;  // m, one per story, or empty
    std::string out_dir;           // results folder; empty: no files
    HistoryKind history = HistoryKind::csv;
    const std::atomic<int>* interrupt = nullptr;
    std::vector<PointObserver*> observers;  // further observers, after the writers
    bool report = false;           // also report.html (needs out_dir)
};

struct RunResult {
    int status = 0;                // 0, or that of the RunStopped that ended the run
    std::string message;           // the stop's own message line, empty on success
    std::string explanation;       // what stopped the run, in an engineer's terms
    int points_done = 0;           // time points computed
    int nstep = 0;                 // time points the run was to compute
    double time_reached = 0;       // time of the last point computed
    std::vector<double> periods;   // of the initial structure, the longest first
    std::string mode_report;       // the classic report, for standard error
    Demands demands;               // up to the last point computed
};

// Runs one analysis of `deck` under `record` with `options`, writing
// history.csv (or output.csv), modes.txt, edp.csv and summary.json into
// options.out_dir when it is given. Input errors of the record (a bad
// interval, story heights that do not fit the deck) end in RunStopped
// before any file is written; everything that
// ends the analysis itself is reported in the result, with the files
// written up to it.
RunResult run_analysis(const LoadedDeck& deck, const LoadedRecord& record, const RunOptions& options);

// The version of the program, as --version prints it.
const char* program_version();

}  // namespace shearsim
