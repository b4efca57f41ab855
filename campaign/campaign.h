// A campaign: every analysis of a plan, run side by side in threads, kept
// in an append-only log per part so that an interrupted campaign goes on
// where it stopped, and merged into one results table.
//
// The output folder holds
//   campaign.sha256     digest of the plan text and of every input's content
//   parts/K-of-N.csv    the log of part K of N: one line per finished analysis
//   runs/...            each analysis's own folder, with --keep-runs
//   results.csv         one row per analysis, in the plan's order
//   ida.csv             for an IDA: every point of every curve, with the
//                       record's collapse intensity and each collapse's reason
//   fragility.csv       for an IDA: the lognormal fit and the margin per deck
//   collapse_intensities.csv  for an IDA: each record's collapse intensity
//                       and the fraction of records collapsed at or below it
//   stripes.csv         for stripes: each demand's median and dispersion
//   summary.json        the statistics of either, once the study is complete
//   report.html         with --report: the study on one page, once complete
// A local campaign is part 1 of 1; every part reuses the analyses that any
// part has logged.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "campaign/plan.h"
#include "common/folder_lock.h"
#include "common/option_names.h"
#include "results/analysis_run.h"

namespace shearsim {

// A plan with its files found and read.
struct Study {
    Plan plan;
    std::string plan_path;
    std::string digest;  // SHA-256 of the plan text and of every deck and record file
    // Who runs the study, and so how messages name its options: the
    // command line's flags (--format, --restart, -o), or for the Python
    // module the plan's keys for what the plan gives ('format') and the
    // keyword arguments for the rest (restart=True, out=).
    Caller caller = Caller::command_line;

    // An entry's `name` is the one results.csv, ida.csv and the other
    // tables give it: relative to the plan's folder, normalised (a file
    // named by an absolute path outside that folder keeps its absolute
    // path). `digest_name` is the name the study's digest is made of, as
    // earlier versions named the file, so that their folders still resume.
    struct DeckEntry {
        std::string name;
        std::string digest_name;
        LoadedDeck deck;
        std::vector<double> heights;  // one per story (the plan's, else a model file's own), or empty
    };
    struct RecordEntry {
        std::string name;
        std::string digest_name;
        LoadedRecord record;
    };
    std::vector<DeckEntry> decks;
    std::vector<RecordEntry> records;
};

// Reads the plan at `plan_path`, expands its globs (relative to the plan's
// folder, matches in name order) and reads every deck and record. Every
// fault ends in RunStopped{status_input_error, "plan:line: what"} before any
// analysis runs: a missing file, a glob without a match, a file named twice,
// a deck or record that cannot be read, story heights that do not fit a deck,
// an IDA of a deck that has no story heights (neither the plan's nor its own).
// The records are read on up to `jobs` threads side by side; `caller` sets
// Study::caller.
Study load_study(const std::string& plan_path, int jobs = 1, Caller caller = Caller::command_line);

// A plan that is not a file of its own, such as one a program built.
//   text    the plan's TOML text
//   name    the plan as messages name it
//   lines   whether messages name its lines (a text no one wrote: no)
//   base    the folder its file names and globs are relative to ("": the
//           current folder)
struct PlanText {
    std::string text;
    std::string name;
    bool lines = true;
    std::string base;
};

// load_study of a plan held in memory.
Study load_study(const PlanText& plan, int jobs = 1, Caller caller = Caller::command_line);

// How messages name the options the plan gives (the format of a record,
// story heights, damping): the command line's flags, or the plan's keys.
Caller plan_caller(const Study& study);

// What the study's inputs hold that may not be meant, one line each, as
// standard error shows them: what the reading of each deck and record passed
// over, and what is implausible in the units the program reads them in (a
// PGA or Sa intensity of the plan above 5 g, a period asked for outside 0.01
// to 20 s, a deck's story heights outside 1.5 to 20 m or its first period
// outside 0.01 to 20 s). Each deck and record is named once.
std::vector<std::string> study_warnings(const Study& study);

// One unit of work: an analysis (stripes) or the curve of one record (IDA).
// Units are numbered in the order of the results; part K of N takes the
// units whose number leaves K - 1 divided by N.
struct Unit {
    int deck = 0;
    int record = 0;
    int value = -1;  // index into the stripe values; -1 for an IDA curve
};
std::vector<Unit> campaign_units(const Study& study);

struct CampaignProgress {
    int done = 0;       // units finished in this call
    int total = 0;      // units this call has to finish
    int analyses = 0;   // analyses run in this call
    int failures = 0;   // of them, those that ended with a status other than 0
    double seconds = 0; // since the start of this call
};

struct CampaignOptions {
    std::string out_dir = "campaign-out";
    int jobs = 1;
    int part = 1;    // K of --shard K/N
    int parts = 1;   // N
    bool keep_runs = false;
    const std::atomic<int>* interrupt = nullptr;  // raised to a signal number: stop
    std::function<void(const CampaignProgress&)> progress;  // after every analysis, from one thread at a time
};

struct PartResult {
    int status = 0;          // 0, or 128 + signal when interrupted
    int units = 0;           // units of the part
    int units_done = 0;      // units finished by now (also those finished before)
    int analyses_run = 0;    // analyses run by this call
    int failures = 0;        // of them, those with a status other than 0
    std::vector<std::string> failure_messages;  // the first few, "deck record measure=value: message"
};

// Creates the output folder if need be and locks it for the caller: shared
// by the processes that run parts of a campaign or collect them (the tasks
// of a job array run side by side), exclusive for one that starts it afresh
// (--restart). Each part's log is locked on its own as well, so that no part
// runs twice at once. A lock that cannot be had without waiting ends in
// RunStopped{status_input_error, "<out_dir>: ..."} naming the folder (and
// the option that chooses another, as `caller` names it); the kernel
// releases it when the process ends, however it ends.
FolderLock lock_campaign_folder(const std::string& out_dir, bool exclusive, Caller caller = Caller::command_line);

// Checks the output folder against the study: a folder made by another plan
// (or other inputs) is refused (RunStopped, status 1) unless `restart`, which
// empties it; otherwise records the study's digest there.
void prepare_output(const Study& study, const std::string& out_dir, bool restart);

// Runs the units of part options.part of options.parts that no log holds
// yet, `jobs` at a time, appending each finished analysis to the part's log.
// On an interrupt the running analyses are abandoned (they will be run
// again) and the call returns with status 128 + signal.
PartResult run_part(const Study& study, const CampaignOptions& options);

struct CollectResult {
    bool complete = false;
    int rows = 0;             // rows written to results.csv
    int missing_units = 0;
    std::string missing;      // which parts are missing, in words; empty when complete
};

// Merges every part's log into results.csv (and ida.csv for an IDA): the
// same files whatever the parts and the parallelism. Writes what is there
// when parts are missing and says which. A complete study also gets its
// statistics (fragility.csv, collapse_intensities.csv and summary.json of an
// IDA; stripes.csv and summary.json of stripes), and report.html when
// `report`.
CollectResult collect_campaign(const Study& study, const std::string& out_dir, bool report = false);

// The column names of results.csv.
std::vector<std::string> results_header(const Study& study);

}  // namespace shearsim
