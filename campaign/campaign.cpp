/*
 * Turns a plan into a study of decks and records, runs its analyses in parts that can be stopped
 * and resumed, and merges the logs of the parts into tables, summaries and a report. load_study
 * reads the inputs and sums them up in a digest; prepare_output ties an output folder to that
 * digest; run_part logs analyses as they finish; collect_campaign builds the results from those
 * logs without running anything. An analysis is known by deck index, record index and intensity
 * value, so the loading order has to stay the same between runs. Stripes list their values in the
 * plan, while an IDA finds its own through trace_ida, which is replayed on logged results both
 * when resuming and when collecting.
 */
#include "campaign/campaign.h"

#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "campaign/fragility.h"
#include "campaign/ida.h"
#include "campaign/study_report.h"
#include "common/joined_threads.h"
#include "common/folder_lock.h"
#include "common/output_file.h"
#include "common/shearsim.h"
#include "common/text_input.h"
#include "results/demands.h"
#include "results/plausibility.h"
#include "results/sha256.h"
#include "results/value_text.h"

namespace shearsim {

namespace fs = std::filesystem;

namespace {

// The heading of a part's log, before the study's digest. Logs of earlier
// versions, headed "# shearsim campaign ", lack the collapse of each analysis.
constexpr const char* log_heading = "# shearsim campaign log 2 ";
// This is also the beginning of log_heading, so read_logs compares the whole first line, digest
// included, to tell an old log from a current one.
constexpr const char* old_log_heading = "# shearsim campaign ";
// Caps the messages a PartResult carries; its count of failures goes on past this number.
constexpr std::size_t failure_messages_kept = 5;

// Leaves by exception with status_input_error. Code after a call is not reached, so anything that
// needs releasing by hand must be released before it.
[[noreturn]] void input_error(const std::string& message) { throw RunStopped{status_input_error, message}; }

// Writes `text` to `path` through a fresh name of its own, so that readers
// and other processes only ever see a complete file.
void write_whole_file(const fs::path& path, const std::string& text) { write_output_file(path.string(), text); }

// A field of results.csv: quoted when it holds a comma, a quote or a line end.
std::string csv_field(const std::string& text) {
    // The common case stays as it is. A text such as a,"b" becomes "a,""b""": the whole is wrapped
    // in quotes and each inner quote is doubled.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside a quoted field is written twice, else a reader would take it for the end
        // of the field.
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// A file name for a run folder: letters, digits, '.', '-', '_' kept.
std::string folder_name(const std::string& text) {
    // Replaces byte by byte, so the length stays the same, but different texts can meet: "a b" and
    // "a_b" both give "a_b". analyse puts the deck's or record's number in front to keep such
    // folders apart.
    std::string name;
    for (char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        name += plain ? c : '_';
    }
    return name;
}

// The name earlier versions gave a file of the plan: as matched when the
// pattern is absolute, else relative to the plan's folder, not normalised.
// The study's digest is made of these names, so that a campaign folder of
// an earlier version is still taken up (resumed, collected).
std::string digest_name(const std::string& match, const fs::path& base, bool absolute) {
    if (absolute) return match;
    // Works on the text alone, without looking at the disk or resolving links. With base "plans",
    // the match "plans/./a.txt" gives "./a.txt"; changing that form would change the digest of
    // existing campaigns.
    return fs::path(match).lexically_relative(base).generic_string();
}

// The name results.csv, ida.csv and the study's other tables give a file of
// the plan: its path relative to the plan's folder, normalised ("./a/../b"
// is "b"; "../records/x.AT2" stays so). A file named by an absolute path is
// named relative to the plan's folder when it lies inside it, else by its
// normalised absolute path.
std::string entry_name(const std::string& match, const fs::path& base, bool absolute) {
    if (!absolute) return fs::path(match).lexically_relative(base).lexically_normal().generic_string();
    const fs::path file = fs::path(match).lexically_normal();
    std::error_code error;
    // An absolute match can only be compared with an absolute folder. An empty base, from a plan
    // given by its bare file name, stands for the current folder.
    const fs::path folder = fs::absolute(base.empty() ? fs::path(".") : base, error).lexically_normal();
    if (!error) {
        const fs::path inside = file.lexically_relative(folder);
        // A first component ".." means that the file lies outside the folder, "." that it is the
        // folder itself, and an empty path that no relative form exists. For the folder /p/plans,
        // /p/plans/a.txt becomes "a.txt", while /p/rec/x.AT2 would start with ".." and keeps its
        // full path.
        if (!inside.empty() && *inside.begin() != ".." && *inside.begin() != ".") return inside.generic_string();
    }
    return file.generic_string();
}

// `name`, or `fallback` when an earlier entry of `entries` already has
// `name` (two files whose paths differ only through a link and ".."):
// every file of a study keeps a name of its own.
template <typename Entries>
std::string unique_name(const Entries& entries, const std::string& name, const std::string& fallback) {
    // Looks at the entries already in the list, so a caller must settle the name before it adds
    // its own entry.
    for (const auto& entry : entries)
        if (entry.name == name) return fallback;
    return name;
}

// The regular files a pattern of the plan names, in name order.
std::vector<std::string> expand(const PlanPath& path, const fs::path& base, const Plan& plan, const char* what) {
    const bool absolute = fs::path(path.pattern).is_absolute();
    // A relative pattern is taken from the plan's folder, whatever the current directory of the
    // process is.
    const std::string pattern = absolute ? path.pattern : (base / path.pattern).string();
    glob_t found{};
    // Without flags glob sorts its matches. That order gives decks and records their indexes,
    // which the logs store, so an unsorted search could attach logged results to the wrong file.
    const int status = glob(pattern.c_str(), 0, nullptr, &found);
    std::vector<std::string> files;
    if (status == 0) {
        // Folders that match the pattern are passed over; a link to a regular file counts as one.
        for (std::size_t i = 0; i < found.gl_pathc; ++i)
            if (fs::is_regular_file(found.gl_pathv[i])) files.emplace_back(found.gl_pathv[i]);
    }
    // Released before the check below, because input_error leaves by exception.
    globfree(&found);
    // A failed search, a pattern without matches and one that matches only folders all end here
    // with the same message, so the returned list is never empty.
    if (files.empty())
        input_error(plan_place(plan, path.line) + "no " + what + " file matches '" + path.pattern +
                    "'" + (absolute ? "" : " (in " + (base.empty() ? std::string(".") : base.string()) + ")"));
    return files;
}

// The names of the EDP columns of a deck of n stories, with or without heights.
std::vector<std::string> edp_names(int n, bool heights) {
    // Builds blank demands of the right size and asks edp_columns for their names. analyse takes
    // its values from the same function, which keeps names and values in the same order. The
    // height 1.0 just makes the list non-empty; the values of the columns are dropped.
    Demands d;
    d.stories.resize(static_cast<std::size_t>(n));
    d.floors.resize(static_cast<std::size_t>(n));
    if (heights) d.story_heights.assign(static_cast<std::size_t>(n), 1.0);
    std::vector<std::string> names;
    for (const auto& column : edp_columns(d)) names.push_back(column.first);
    return names;
}

// Empty for an IDA, whose values are not known before it runs.
std::vector<double> stripe_values(const Study& study) {
    return study.plan.stripes ? study.plan.stripes->values : std::vector<double>{};
}

// Needs a plan with either stripes or an IDA: without stripes the IDA settings are read unchecked.
Measure campaign_measure(const Study& study) {
    return study.plan.stripes ? study.plan.stripes->measure : study.plan.ida->measure;
}

// One finished analysis as the logs keep it: every number as its text.
struct Stored {
    // Empty when the analysis ended by an exception before it gave a scale.
    std::string scale;
    int status = 0;
    // NAN when the analysis gave no full set of demands.
    double max_drift_ratio = 0;
    bool collapsed = false;  // a story passed its imk spring's ultimate drift or the collapse drift ratio
    // Holds as many fields as edp_names gives for the deck, blank ones after a failure;
    // results_row relies on that count.
    std::vector<std::string> edps;  // the deck's EDP columns
};

// Names one analysis by the zero-based positions of its deck and record in the study and by its
// intensity. The value is compared exactly, so a value read back from a log must be the very same
// double as the one asked for, or the analysis counts as not done.
struct Key {
    int deck;
    int record;
    double value;
    bool operator<(const Key& other) const {
        if (deck != other.deck) return deck < other.deck;
        if (record != other.record) return record < other.record;
        return value < other.value;
    }
};

using Known = std::map<Key, Stored>;

// d,r,value,scale,status,max_drift_ratio,collapsed,edp...
std::string log_line(const Key& key, const Stored& s) {
    // Seven fields come before the EDPs, the count that read_logs checks. The line end closes the
    // entry: a line without one is taken as cut short.
    std::string line = std::to_string(key.deck) + "," + std::to_string(key.record) + "," + shortest(key.value) + "," +
                       s.scale + "," + std::to_string(s.status) + "," + shortest(s.max_drift_ratio) + "," +
                       (s.collapsed ? "1" : "0");
    for (const std::string& edp : s.edps) line += "," + edp;
    return line + "\n";
}

// Keeps empty fields, which stand for missing numbers: "1,,2" gives three fields, "1," gives two
// and an empty line gives one. Quotes have no meaning here, as the logs hold no free text.
std::vector<std::string> split_commas(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return fields;
}

// The number must use up the whole text, so "1.5x" and an empty text are refused. strtod also
// takes the words nan and inf.
bool read_number(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

// Reads through a double: "12.5" is refused, "1e3" gives 1000. NaN fails the comparison with its
// floor, and the limit of 1e9 keeps the cast within the range of an int.
bool read_int(const std::string& text, int& value) {
    double number = 0;
    if (!read_number(text, number) || number != std::floor(number) || std::fabs(number) > 1e9) return false;
    value = static_cast<int>(number);
    return true;
}

fs::path parts_dir(const std::string& out_dir) { return fs::path(out_dir) / "parts"; }

// Part 2 of 4 is logged in 2-of-4.csv, counted from one. read_logs takes the number of parts back
// out of this name.
fs::path part_path(const std::string& out_dir, int part, int parts) {
    return parts_dir(out_dir) / (std::to_string(part) + "-of-" + std::to_string(parts) + ".csv");
}

// A field of a log as the program writes it: a number, with nothing
// around it (strtod alone would also take leading blanks).
bool log_number(const std::string& text, double& value) {
    // Letters are let through for exponents and for words such as nan; the blank that strtod would
    // skip is not. The cast matters because isalnum is undefined for negative char values.
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return read_number(text, value);
}

// An optional field of a log: empty, or a number.
bool log_field(const std::string& text) {
    // A blank is valid because an analysis that ended by an exception is logged without its scale
    // and EDPs.
    double ignored = 0;
    return text.empty() || log_number(text, ignored);
}

// Every analysis that any part's log holds. A line cut short by a killed
// process, or one that does not fit the study, is left out (its analysis
// runs again). Logs written on another system may end their lines in CR LF.
// The same analysis logged twice with different results is a mix of
// campaigns that no merge can settle: it is refused, naming both lines.
Known read_logs(const Study& study, const std::string& out_dir, std::set<int>* part_counts = nullptr) {
    Known known;
    std::map<Key, std::string> where;  // the file and line each analysis came from
    std::error_code error;
    // Before the first run there is no such folder, and nothing is known yet.
    if (!fs::is_directory(parts_dir(out_dir), error)) return known;
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(parts_dir(out_dir)))
        if (entry.path().extension() == ".csv") logs.push_back(entry.path());
    // A folder is listed in no particular order. Sorting makes the same log the first of two
    // conflicting ones each time, so the message stays the same.
    std::sort(logs.begin(), logs.end());
    for (const fs::path& path : logs) {
        int part = 0, parts = 0;
        // A log with another kind of name is still read for its analyses; it just says nothing
        // about how the campaign was cut into parts.
        if (part_counts != nullptr && std::sscanf(path.filename().c_str(), "%d-of-%d.csv", &part, &parts) == 2)
            part_counts->insert(parts);
        const std::string text = read_whole_file(path.string());
        std::istringstream lines(text);
        std::string line;
        // Moves on to the next line in the shared `line` and takes off a CR at its end; false once
        // nothing is left.
        auto next_line = [&] {
            if (!std::getline(lines, line)) return false;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        };
        if (!next_line() || line != log_heading + study.digest) {
            // An empty file holds nothing to refuse: PartLog creates the file first and writes the
            // heading afterwards, so a process can end in between.
            if (text.empty()) continue;
            if (line == old_log_heading + study.digest)
                input_error(path.string() + ": written by an earlier shearsim, whose logs do not say which analyses "
                                            "collapsed; run again with " +
                            option_name(study.caller, Option::restart));
            input_error(path.string() + ": written for another plan or other input files; run again with " +
                        option_name(study.caller, Option::restart));
        }
        int number = 1;
        while (next_line()) {
            ++number;
            // getline reaches the end of the text within a line only when that line has no line
            // end. The last complete line does not set this flag; the call after it ends the loop.
            if (lines.eof()) break;  // no line end: cut short
            const std::vector<std::string> f = split_commas(line);
            Key key{};
            Stored s;
            // The count is tested first because the tests after it read fields 0 to 6.
            if (f.size() < 7 || !read_int(f[0], key.deck) || !read_int(f[1], key.record) ||
                !log_number(f[2], key.value) || !read_int(f[4], s.status) || !log_number(f[5], s.max_drift_ratio) ||
                (f[6] != "0" && f[6] != "1") || !std::all_of(f.begin() + 7, f.end(), log_field) || !log_field(f[3]))
                continue;
            s.collapsed = f[6] == "1";
            // Must come before the indexes are used below, as a log could name a deck or record
            // that the study does not have.
            if (key.deck < 0 || key.deck >= static_cast<int>(study.decks.size()) || key.record < 0 ||
                key.record >= static_cast<int>(study.records.size()))
                continue;
            const Study::DeckEntry& deck = study.decks[static_cast<std::size_t>(key.deck)];
            // results_row pairs names and EDPs by position, so a line with another number of
            // columns cannot be used.
            if (f.size() != 7 + edp_names(deck.deck.deck->n, !deck.heights.empty()).size()) continue;
            s.scale = f[3];
            s.edps.assign(f.begin() + 7, f.end());
            const std::string here = path.string() + ":" + std::to_string(number);
            // emplace leaves an existing entry alone, so the first line read stays the one that
            // counts.
            const auto [found, added] = known.emplace(key, s);
            if (added) {
                where.emplace(key, here);
                continue;
            }
            // The same analysis may stand in two logs, for instance when a campaign was cut in two
            // ways. Equal results are accepted. NaN differs from itself, so two NaN drift ratios
            // are matched explicitly; otherwise a failed analysis logged twice would look like a
            // conflict.
            const Stored& first = found->second;
            if (first.status != s.status || first.scale != s.scale || first.collapsed != s.collapsed ||
                first.edps != s.edps ||
                !(first.max_drift_ratio == s.max_drift_ratio ||
                  (std::isnan(first.max_drift_ratio) && std::isnan(s.max_drift_ratio))))
                input_error(here + ": the analysis logged at " + where.at(key) +
                            " with other results; remove the part that should not be there, or run again with " +
                            option_name(study.caller, Option::restart));
        }
    }
    return known;
}

// The append-only log of one part. A line is written with one write() call,
// so that a killed process leaves at most one line without its line end,
// which the next opening cuts off. The log is locked while it is open: a
// second process running the same part is refused with `held_message`.
class PartLog {
public:
    // The order matters: the file is opened, then locked, and only then read and cut. Cutting
    // before the lock is held could remove a line that another process is just writing.
    PartLog(const fs::path& path, const std::string& digest, const std::string& held_message) {
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (error) input_error(path.parent_path().string() + ": cannot create (" + error.message() + ")");
        // O_APPEND puts what is written at the current end of the file, also after the cut below.
        // O_NOFOLLOW refuses a log that is itself a link, and O_CLOEXEC keeps the descriptor out
        // of programs started by this one.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ < 0) input_error(path.string() + ": cannot open for writing (" + std::strerror(errno) + ")");
        if (lock_descriptor(fd_, true) == LockOutcome::held) input_error(held_message);
        const std::string text = read_whole_file(path.string());
        // Keeps everything up to and including the last line end. The eight characters of
        // "head\n0,1" have their line end at position 4, so 5 are kept and "0,1" goes. Without a
        // line end nothing is kept.
        const std::size_t end = text.rfind('\n');
        const std::size_t keep = end == std::string::npos ? 0 : end + 1;
        if (keep != text.size() && ::ftruncate(fd_, static_cast<off_t>(keep)) != 0)
            input_error(path.string() + ": cannot cut off its last, incomplete line");
        // Covers a new file as well as one whose heading was cut short; a log with a complete
        // first line keeps its heading.
        if (keep == 0) append(log_heading + digest + "\n");
    }
    ~PartLog() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    PartLog(const PartLog&) = delete;
    PartLog& operator=(const PartLog&) = delete;

    // Goes round again when the system takes just part of the line. Two threads must not be in
    // here together, or their lines could mix; run_part calls it under its lock.
    void append(const std::string& line) {
        std::size_t written = 0;
        while (written < line.size()) {
            const ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
            if (n <= 0) input_error("a campaign log: write failed");
            written += static_cast<std::size_t>(n);
        }
    }

private:
    int fd_ = -1;
};

// Runs one analysis of the study.
Stored analyse(const Study& study, const CampaignOptions& options, const Key& key, std::string& failure) {
    const Study::DeckEntry& deck = study.decks[static_cast<std::size_t>(key.deck)];
    const Study::RecordEntry& record = study.records[static_cast<std::size_t>(key.record)];
    const Measure measure = campaign_measure(study);
    RunOptions run;
    run.integrator = study.plan.integrator;
    run.damping = study.plan.damping;
    run.substeps = study.plan.substeps;
    run.free_vibration = study.plan.free_vibration;
    run.scaling = scaling_for(measure, key.value);
    run.story_heights = deck.heights;
    // An IDA ends each analysis at its first collapse: what follows cannot
    // change the verdict.
    if (study.plan.ida) {
        run.collapse_drift_ratio = study.plan.ida->collapse_drift_ratio;
        run.stop_at_collapse = true;
    }
    run.history = study.plan.history;
    // Lets a running analysis be cut off; run_part recognises the outcome by its status and throws
    // it away.
    run.interrupt = options.interrupt;
    run.caller = plan_caller(study);
    fs::path relative;  // of the run's own folder, with --keep-runs
    // Deck 0 and record 2 go under folders that start with "1-" and "3-". The numbers keep inputs
    // with the same file stem apart, and the last level holds the measure and its value.
    if (options.keep_runs) {
        relative = fs::path("runs") /
                   (std::to_string(key.deck + 1) + "-" + folder_name(fs::path(deck.name).stem().string())) /
                   (std::to_string(key.record + 1) + "-" + folder_name(fs::path(record.name).stem().string())) /
                   (std::string(measure_name(measure)) + "-" + shortest(key.value));
        run.out_dir = (fs::path(options.out_dir) / relative).string();
    }

    Stored s;
    // Taken before the analysis because a failed one must also be filled up to this number of
    // columns.
    const std::size_t columns = edp_names(deck.deck.deck->n, !deck.heights.empty()).size();
    try {
        if (options.keep_runs) make_folders_below(options.out_dir, relative.string());
        const RunResult result = run_analysis(deck.deck, record.record, run);
        // Raised as an exception so that a failed write that is reported in the result and one
        // that is thrown take the same way out below.
        if (!result.write_failure.empty()) throw RunStopped{status_input_error, result.write_failure, StopCause::output};
        s.status = result.status;
        s.scale = shortest(result.scale);
        s.max_drift_ratio = result.demands.max_drift_ratio;
        s.collapsed = result.collapse.collapsed;
        for (const auto& column : edp_columns(result.demands)) s.edps.push_back(shortest(column.second));
        if (result.status != 0) failure = result.explanation;
    } catch (const RunStopped& stop) {
        // A results file that could not be written says nothing of the
        // analysis: it is not logged, so that it runs again once the cause
        // is mended, and the campaign ends with the error.
        if (stop.cause == StopCause::output)
            throw RunStopped{stop.status, stop.message + "; the analysis is left to run again", StopCause::output};
        // The other stops are results in their own right and keep their status. Logged, they are
        // not tried again when the campaign resumes.
        s.status = stop.status;
        failure = stop.message;
    } catch (const std::exception& error) {
        s.status = status_input_error;
        failure = error.what();
    }
    // An exception leaves the EDPs empty or incomplete. Blanks in their place give the log line
    // the number of fields that read_logs demands, and NAN marks the drift ratio as unknown.
    if (s.edps.size() != columns) {
        s.edps.assign(columns, "");
        s.max_drift_ratio = NAN;
    }
    return s;
}

// An interrupted run ends with 128 plus the number of the signal, as shells report it. 128 itself
// does not count.
bool is_interrupt_status(int status) { return status > 128; }

// Thrown to get out of trace_ida from within its callback: by run_part on an interrupt, by
// collect_campaign when a logged analysis is missing. It marks a unit as unfinished, not as
// faulty.
struct Abandoned {};

// The row of results.csv of one analysis, its EDPs placed under the header's names.
std::string results_row(const Study& study, const Key& key, const Stored& s, const std::vector<std::string>& header) {
    const Study::DeckEntry& deck = study.decks[static_cast<std::size_t>(key.deck)];
    std::string row = csv_field(deck.name) + "," +
                      csv_field(study.records[static_cast<std::size_t>(key.record)].name) + "," +
                      measure_name(campaign_measure(study)) + "," + shortest(key.value) + "," + s.scale + "," +
                      std::to_string(s.status);
    const std::vector<std::string> names = edp_names(deck.deck.deck->n, !deck.heights.empty());
    std::map<std::string, std::string> by_name;
    // Needs at least as many EDPs as names; analyse and read_logs both see to that.
    for (std::size_t i = 0; i < names.size(); ++i) by_name[names[i]] = s.edps[i];
    // The first six columns are those written above. A column that this deck does not have, such
    // as one for a storey above its roof, stays blank so that the rows of all decks line up.
    for (std::size_t c = 6; c < header.size(); ++c) {
        const auto found = by_name.find(header[c]);
        row += "," + (found == by_name.end() ? std::string() : found->second);
    }
    return row + "\n";
}

// The records of files[0..] read side by side on up to `jobs` threads:
// slot i holds the record of files[i], or the fault that ended its reading.
struct RecordReading {
    LoadedRecord record;
    // Null when the record was read. A fault is kept here rather than thrown, so that load_study
    // can report faults in the order of the files.
    std::exception_ptr fault;
};

// The threads draw file numbers from one counter, so each slot is written by a single thread, and
// the vector does not grow meanwhile; that is why no lock is needed.
std::vector<RecordReading> read_records(const std::vector<std::string>& files, const RecordOptions& options,
                                        int jobs) {
    std::vector<RecordReading> readings(files.size());
    std::atomic<std::size_t> next{0};
    auto reader = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            try {
                readings[i].record = load_record(files[i], options);
            } catch (...) {
                readings[i].fault = std::current_exception();
            }
        }
    };
    // Moving the counter past the last file keeps readers from taking another one; those at work
    // finish their file.
    JoinedThreads pool([&] { next = files.size(); });
    // Counts from 1 because the calling thread reads too: for four useful threads, three are
    // started.
    for (int t = 1; t < useful_threads(jobs, files.size()); ++t) pool.start(reader, "reading the records");
    reader();
    // The threads write into a local vector, so they must have ended before it is returned.
    pool.join();
    return readings;
}

}  // namespace

Study load_study(const std::string& plan_path, int jobs, Caller caller) {
    // The folder of the plan becomes the base for its relative patterns; it is empty when the path
    // is a bare file name.
    PlanText plan{read_whole_file(plan_path, input_size_limit()), plan_path, true,
                  fs::path(plan_path).parent_path().string()};
    return load_study(plan, jobs, caller);
}

// A caller other than the command line is passed on to the readers and runs as the plan, the
// source of their settings.
Caller plan_caller(const Study& study) {
    return study.caller == Caller::command_line ? Caller::command_line : Caller::plan;
}

// Decks come first, then records, both in the order of the plan and of their matches, which fixes
// the indexes used in the logs. A fault ends the loading, with the line of the plan put in front
// of the message where one is known.
Study load_study(const PlanText& source, int jobs, Caller caller) {
    Study study;
    study.plan_path = source.name;
    study.caller = caller;
    const std::string& text = source.text;
    study.plan = parse_plan(text, source.name, source.lines);
    const Plan& plan = study.plan;
    const fs::path base = source.base;
    auto at = [&](int line) { return plan_place(plan, line); };

    // 1. The decks, each with its story heights.
    std::set<std::string> seen;
    for (const PlanPath& entry : plan.decks) {
        for (const std::string& file : expand(entry, base, plan, plan.building_word.c_str())) {
            const std::string canonical = fs::weakly_canonical(file).string();
            if (!seen.insert(canonical).second) input_error(at(entry.line) + "'" + file + "' is named twice");
            Study::DeckEntry deck;
            const bool absolute = fs::path(entry.pattern).is_absolute();
            deck.digest_name = digest_name(file, base, absolute);
            // Given before the deck joins the study, since unique_name compares with the decks
            // already there.
            deck.name = unique_name(study.decks, entry_name(file, base, absolute), deck.digest_name);
            try {
                deck.deck = load_deck(file);
            } catch (const RunStopped& stop) {
                // load_deck knows nothing of the plan, so its message is thrown again with the
                // place that named the file.
                input_error(at(entry.line) + stop.message);
            }
            const auto n = static_cast<std::size_t>(deck.deck.deck->n);
            if (plan.uniform_height)
                deck.heights.assign(n, plan.story_heights.front());
            else if (!plan.story_heights.empty()) {
                // One list has to fit each deck: a plan with decks of 3 and of 5 stories can give
                // one height for all, but not a list.
                if (plan.story_heights.size() != n)
                    input_error(at(plan.heights_line) + "'story_heights' gives " +
                                std::to_string(plan.story_heights.size()) + " heights but " + deck.name + " has " +
                                std::to_string(n) + " stories");
                deck.heights = plan.story_heights;
            } else {
                // Without heights in the plan the deck's own are used, and these may be missing.
                deck.heights = deck.deck.heights;
            }
            // An IDA compares drift ratios with its collapse drift ratio.
            if (plan.ida && deck.heights.empty())
                input_error(at(plan.analysis_line) + "an IDA needs a collapse criterion: " + deck.name +
                            " gives no story heights; give 'story_height' or 'story_heights' so that the peak drift "
                            "ratio can be compared with 'collapse_drift_ratio'");
            study.decks.push_back(std::move(deck));
        }
    }

    // 2. The records.
    seen.clear();
    const Measure measure = plan.stripes ? plan.stripes->measure : plan.ida->measure;
    for (const PlanRecord& entry : plan.records) {
        // The files of the entry up to any named twice are read side by side;
        // their faults are then reported in order, as if read one by one.
        std::vector<std::string> files;
        std::string named_twice;
        for (const std::string& file : expand(entry.path, base, plan, "record")) {
            // The reading stops at the repeated file, but the complaint waits until the files
            // before it have been checked.
            if (!seen.insert(fs::weakly_canonical(file).string()).second) {
                named_twice = at(entry.path.line) + "'" + file + "' is named twice";
                break;
            }
            files.push_back(file);
        }
        RecordOptions options = entry.options;
        options.caller = plan_caller(study);
        std::vector<RecordReading> readings = read_records(files, options, jobs);
        for (std::size_t i = 0; i < files.size(); ++i) {
            try {
                // Brings the fault of a reader back into this thread, in file order, so the
                // message does not depend on which thread was first.
                if (readings[i].fault) std::rethrow_exception(readings[i].fault);
            } catch (const RunStopped& stop) {
                input_error(at(entry.path.line) + stop.message);
            }
            Study::RecordEntry record;
            const bool absolute = fs::path(entry.path.pattern).is_absolute();
            record.digest_name = digest_name(files[i], base, absolute);
            record.name = unique_name(study.records, entry_name(files[i], base, absolute), record.digest_name);
            record.record = std::move(readings[i].record);
            // Scaling to an intensity needs a motion that is not zero, as no factor can raise zero
            // to a target. A plan that gives the scale factor itself just multiplies, so it may
            // keep such a record.
            if (measure != Measure::scale && peak_ground_acceleration_g(record.record.motion) == 0)
                input_error(at(entry.path.line) + files[i] + ": the record is zero throughout and cannot be scaled to " +
                            measure_name(measure));
            study.records.push_back(std::move(record));
        }
        if (!named_twice.empty()) input_error(named_twice);
    }

    // 3. The digest: the plan as written and every file's content, so that a
    //    changed input is noticed even under the same name.
    std::string identity = "plan\n" + text;
    for (const Study::DeckEntry& deck : study.decks) identity += "\ndeck " + deck.digest_name + " " + deck.deck.sha256;
    for (const Study::RecordEntry& record : study.records)
        identity += "\nrecord " + record.digest_name + " " + record.record.sha256;
    study.digest = sha256_hex(identity);
    return study;
}

// Gathers remarks on unusual but usable input. Nothing here stops the study or changes it.
std::vector<std::string> study_warnings(const Study& study) {
    std::vector<std::string> warnings;
    auto add = [&](const std::string& where, const std::string& warning) {
        // The checking functions return an empty text when there is nothing to say.
        if (!warning.empty()) warnings.push_back(where + warning);
    };
    const Plan& plan = study.plan;
    const std::string at_analysis = plan.name + ":" + std::to_string(plan.analysis_line) + ": ";
    const Measure measure = campaign_measure(study);
    if (measure != Measure::scale) {
        const std::string intensity = measure == Measure::pga ? "PGA" : "Sa(T1)";
        // The largest stripe stands for the rest, as it asks the most of the scaling.
        if (plan.stripes && !plan.stripes->values.empty())
            add(at_analysis, target_warning("the largest stripe " + intensity,
                                            *std::max_element(plan.stripes->values.begin(), plan.stripes->values.end())));
        if (plan.ida) {
            add(at_analysis, target_warning("the IDA's start " + intensity, plan.ida->start));
            add(at_analysis, target_warning("the IDA's MCE " + intensity, plan.ida->mce_intensity));
        }
    }
    if (plan.damping.form == DampingForm::rayleigh) {
        add(plan.name + ": ", period_warning("the first Rayleigh damping period", plan.damping.ta));
        add(plan.name + ": ", period_warning("the second Rayleigh damping period", plan.damping.tb));
    }
    for (const Study::DeckEntry& deck : study.decks) {
        // Passed on without a place in front, unlike the warnings made here.
        for (const std::string& warning : deck.deck.warnings) add("", warning);
        add(deck.deck.path + ": ", story_heights_warning(deck.heights));
        add(deck.deck.path + ": ", first_period_warning(first_period(deck.deck), deck.deck.deck->n));
    }
    for (const Study::RecordEntry& record : study.records) add("", record.record.motion.warning);
    return warnings;
}

// Lists deck by deck, record by record and value by value. With 3 records and 4 values, deck 1,
// record 0, value 2 is unit 1*3*4 + 0*4 + 2 = 14. Parts are dealt out by this position, so the
// order must stay the same. A value of -1 marks a whole IDA curve.
std::vector<Unit> campaign_units(const Study& study) {
    std::vector<Unit> units;
    const int values = static_cast<int>(stripe_values(study).size());
    for (int d = 0; d < static_cast<int>(study.decks.size()); ++d)
        for (int r = 0; r < static_cast<int>(study.records.size()); ++r) {
            if (study.plan.ida)
                units.push_back({d, r, -1});
            else
                for (int v = 0; v < values; ++v) units.push_back({d, r, v});
        }
    return units;
}

// The columns come from the deck with the most stories, with the height-based ones when at least
// one deck has heights; results_row leaves blank what a deck lacks. Needs at least one deck. Its
// six fixed columns must agree with the start of the loop there.
std::vector<std::string> results_header(const Study& study) {
    std::vector<std::string> header = {"deck", "record", "measure", "value", "scale", "status"};
    const Study::DeckEntry* tallest = &study.decks.front();
    for (const Study::DeckEntry& deck : study.decks)
        if (deck.deck.deck->n > tallest->deck.deck->n) tallest = &deck;
    const bool heights = std::any_of(study.decks.begin(), study.decks.end(),
                                     [](const Study::DeckEntry& d) { return !d.heights.empty(); });
    for (const std::string& name : edp_names(tallest->deck.deck->n, heights)) header.push_back(name);
    return header;
}

// Exclusive is meant for starting afresh, when files are removed; a shared lock lets several parts
// work in one folder. The folder is created first so that there is something to lock. The lock
// goes to the caller, who has to keep it during the work.
FolderLock lock_campaign_folder(const std::string& out_dir, bool exclusive, Caller caller) {
    std::error_code error;
    fs::create_directories(out_dir, error);
    if (error) input_error(out_dir + ": cannot create the output folder (" + error.message() + ")");
    FolderLock lock;
    if (!lock.lock(out_dir, exclusive))
        input_error(out_dir + ": another shearsim is writing into this folder; wait until it has ended" +
                    (exclusive ? " before starting the campaign afresh"
                               : ", or choose another folder with " + option_name(caller, Option::out)));
    return lock;
}

// Decides whether a folder may take this study: a folder with the same digest is taken up as it
// stands, one with another digest is refused, and one without a digest is marked with it. A
// restart clears the old campaign first and then marks the folder as new.
void prepare_output(const Study& study, const std::string& out_dir, bool restart) {
    const fs::path dir = out_dir;
    const fs::path digest_file = dir / "campaign.sha256";
    std::error_code error;
    if (restart) {
        // Names the files and folders of a campaign one by one, so that anything else kept in the
        // folder stays.
        for (const char* name : {"parts", "runs", "results.csv", "ida.csv", "fragility.csv", "collapse_intensities.csv",
                                 "stripes.csv", "summary.json", "report.html", "campaign.sha256"})
            fs::remove_all(dir / name, error);
    } else if (fs::is_symlink(digest_file, error)) {
        // Tested before the existence of the file, because that test follows links and would
        // accept the target.
        input_error(digest_file.string() + ": is a link, not the file of a campaign; run again with " +
                    option_name(study.caller, Option::restart) + " to start afresh, or choose another folder with " +
                    option_name(study.caller, Option::out));
    } else if (fs::exists(digest_file, error)) {
        // Line ends are taken off so that a digest file whose lines end in CR LF still matches.
        std::string written = read_whole_file(digest_file.string());
        while (!written.empty() && (written.back() == '\n' || written.back() == '\r')) written.pop_back();
        if (written != study.digest)
            input_error(out_dir + ": holds a campaign of another plan or other input files; run again with " +
                        option_name(study.caller, Option::restart) +
                        " to start it afresh, or choose another folder with " + option_name(study.caller, Option::out));
        return;
    }
    fs::create_directories(dir, error);
    if (error) input_error(out_dir + ": cannot create the output folder (" + error.message() + ")");
    write_whole_file(digest_file, study.digest + "\n");
}

// Runs the units of one part that are not yet done, on several threads, and logs each analysis as
// it ends. An interrupt loses just the analyses then under way; calling it again goes on from the
// logs.
PartResult run_part(const Study& study, const CampaignOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    // Reads the logs of all parts, not just its own, so analyses done under another division of
    // the campaign are used again.
    Known known = read_logs(study, options.out_dir);
    const std::string held =
        options.parts == 1 ? options.out_dir + ": another shearsim campaign is running in this folder; wait until it "
                                               "has ended, or choose another folder with " +
                                 option_name(study.caller, Option::out)
                           : options.out_dir + ": part " + std::to_string(options.part) + " of " +
                                 std::to_string(options.parts) +
                                 " of this campaign is running in another shearsim; wait until it has ended";
    make_folders_below(options.out_dir, "parts");
    if (options.keep_runs) make_folders_below(options.out_dir, "runs");
    PartLog log(part_path(options.out_dir, options.part, options.parts), study.digest, held);

    // 1. The units of this part, those already done left out.
    const std::vector<Unit> all = campaign_units(study);
    const std::vector<double> values = stripe_values(study);
    PartResult result;
    std::vector<Unit> todo;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Deals the units out in turn: of 3 parts, part 2 takes units 1, 4, 7 and so on.
        // collect_campaign uses the same rule to name incomplete parts, so both must change
        // together.
        if (static_cast<int>(i % static_cast<std::size_t>(options.parts)) != options.part - 1) continue;
        ++result.units;
        const Unit& u = all[i];
        // Just a stripe can be seen to be done here. An IDA curve goes on the list even when
        // complete, because its values show up only as it is traced; `point` then answers from the
        // known analyses without running any.
        if (u.value >= 0 && known.count({u.deck, u.record, values[static_cast<std::size_t>(u.value)]}) != 0)
            ++result.units_done;
        else
            todo.push_back(u);
    }

    // 2. Workers take the next unit until none is left or an interrupt
    //    comes; the log, the map of known analyses and the progress are
    //    shared under one lock.
    std::mutex lock;
    std::size_t next = 0;
    CampaignProgress progress;
    // Counts what is left to do in this run; result.units also counts what was done before.
    progress.total = static_cast<int>(todo.size());
    bool stopped = false;
    std::exception_ptr fault;
    // The pointer may be null; otherwise a value other than zero is the signal that arrived.
    auto interrupted = [&] { return options.interrupt != nullptr && options.interrupt->load() != 0; };

    // One analysis, looked up or run and logged; throws Abandoned on an interrupt.
    auto point = [&](const Key& key) -> Stored {
        {
            // Held just for the lookup. The analysis itself runs without the lock, else the
            // threads would wait for one another.
            std::lock_guard<std::mutex> guard(lock);
            const auto found = known.find(key);
            if (found != known.end()) return found->second;
        }
        // Comes after the lookup, so known results are still given out after an interrupt, while
        // no new analysis starts.
        if (interrupted()) throw Abandoned{};
        std::string failure;
        Stored s = analyse(study, options, key, failure);
        // Must come before the logging: an analysis cut off halfway would otherwise count as done
        // and be skipped on resuming.
        if (is_interrupt_status(s.status)) throw Abandoned{};
        std::lock_guard<std::mutex> guard(lock);
        // Logged before it is counted or remembered, so an analysis whose line could not be
        // written is not reported as run.
        log.append(log_line(key, s));
        known.emplace(key, s);
        ++result.analyses_run;
        ++progress.analyses;
        if (s.status != 0) {
            ++result.failures;
            ++progress.failures;
            if (result.failure_messages.size() < failure_messages_kept)
                result.failure_messages.push_back(study.decks[static_cast<std::size_t>(key.deck)].name + " " +
                                                  study.records[static_cast<std::size_t>(key.record)].name + " " +
                                                  measure_name(campaign_measure(study)) + "=" + shortest(key.value) +
                                                  ": " + failure);
        }
        // Called with the lock held, so calls come one at a time; a slow callback holds up the
        // other workers.
        if (options.progress) {
            progress.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            options.progress(progress);
        }
        return s;
    };

    auto worker = [&] {
        while (true) {
            Unit unit;
            {
                std::lock_guard<std::mutex> guard(lock);
                // A worker that stops or fails sets `stopped`; the others finish their unit and
                // leave here.
                if (stopped || next >= todo.size()) return;
                if (interrupted()) {
                    stopped = true;
                    return;
                }
                unit = todo[next++];
            }
            try {
                if (unit.value >= 0) {
                    point({unit.deck, unit.record, values[static_cast<std::size_t>(unit.value)]});
                } else {
                    const IdaSettings& ida = *study.plan.ida;
                    // Asks for one intensity after another, each chosen from the answers so far.
                    // Points from an earlier run come from the map, so a resumed curve soon
                    // reaches its first open point.
                    trace_ida(ida, [&](double value) {
                        const Stored s = point({unit.deck, unit.record, value});
                        IdaPoint p;
                        p.status = s.status;
                        p.max_drift_ratio = s.max_drift_ratio;
                        // The verdict must be formed here just as in collect_campaign. If they
                        // differed, the replay there could ask for values that were not run, and
                        // the curve would count as missing.
                        p.collapse = is_collapse(s.status, s.max_drift_ratio, ida.collapse_drift_ratio, s.collapsed);
                        return p;
                    });
                }
                std::lock_guard<std::mutex> guard(lock);
                // Reached when the whole unit is done. An abandoned curve is not counted, though
                // its logged points serve the next run.
                ++result.units_done;
                ++progress.done;
                if (options.progress) {
                    progress.seconds =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    options.progress(progress);
                }
            } catch (const Abandoned&) {
                std::lock_guard<std::mutex> guard(lock);
                // An interrupt is no fault: the unit is left for a later run and the other workers
                // are told to stop.
                stopped = true;
                return;
            } catch (...) {
                std::lock_guard<std::mutex> guard(lock);
                // Keeps the first fault, the one most likely to tell the cause, and hands it to
                // the calling thread after the join.
                if (!fault) fault = std::current_exception();
                stopped = true;
                return;
            }
        }
    };

    // This callback takes the lock itself, so the pool must not be stopped or left by a thread
    // that holds it.
    JoinedThreads pool([&] {
        std::lock_guard<std::mutex> guard(lock);
        stopped = true;
    });
    // The calling thread works too, hence one thread fewer is started.
    for (int t = 1; t < useful_threads(options.jobs, todo.size()); ++t) pool.start(worker, "analyses");
    if (!todo.empty()) worker();
    pool.join();
    // All workers have ended by now, so the shared state can be read without the lock. A fault
    // takes precedence over an interrupt.
    if (fault) std::rethrow_exception(fault);
    // SIGINT, signal 2, gives 130. The counts so far are returned with it.
    if (interrupted()) result.status = 128 + options.interrupt->load();
    return result;
}

// Builds the tables from the logs alone. results.csv is written even when analyses are missing;
// the statistics and the report need them all.
CollectResult collect_campaign(const Study& study, const std::string& out_dir, bool report) {
    std::error_code error;
    if (!fs::is_directory(parts_dir(out_dir), error))
        input_error(out_dir + ": holds no parts of a campaign to collect");
    std::set<int> part_counts;
    const Known known = read_logs(study, out_dir, &part_counts);
    const std::vector<Unit> units = campaign_units(study);
    const std::vector<double> values = stripe_values(study);
    const std::vector<std::string> header = results_header(study);
    CollectResult result;

    std::string results;
    for (std::size_t c = 0; c < header.size(); ++c) results += (c == 0 ? "" : ",") + header[c];
    results += "\n";
    std::string ida_csv =
        "deck,record,measure,collapse_value,outcome,value,max_drift_ratio,collapse,status,collapse_reason\n";
    // Positions in the list of units, from which the number of the part is worked out at the end.
    std::vector<std::size_t> missing;
    // One entry per deck, in the order of the study, so that the deck index of a unit finds its
    // place.
    std::vector<DeckFragility> fragilities(study.decks.size());
    for (std::size_t d = 0; d < study.decks.size(); ++d) fragilities[d].deck = study.decks[d].name;
    std::vector<std::vector<IdaCurvePoints>> curves(study.decks.size());  // for the report
    // For stripes: one stripe per deck and value, in that order.
    std::vector<StripeRuns> stripes;
    // The condition on the plan ends the loop at once for an IDA, which has no stripes.
    for (std::size_t d = 0; d < study.decks.size() && !study.plan.ida; ++d)
        for (double value : values) {
            StripeRuns stripe;
            stripe.deck = study.decks[d].name;
            stripe.value = value;
            stripe.names = edp_names(study.decks[d].deck.deck->n, !study.decks[d].heights.empty());
            stripe.demands.resize(stripe.names.size());
            stripes.push_back(std::move(stripe));
        }

    for (std::size_t i = 0; i < units.size(); ++i) {
        const Unit& u = units[i];
        if (u.value >= 0) {
            const Key key{u.deck, u.record, values[static_cast<std::size_t>(u.value)]};
            const auto found = known.find(key);
            if (found == known.end()) {
                missing.push_back(i);
                continue;
            }
            results += results_row(study, key, found->second, header);
            ++result.rows;
            // The stripe's statistics: every run's collapse, the demands of
            // those that stood.
            const Stored& s = found->second;
            // Follows from the order in which the stripes were built: with 4 values, deck 1 and
            // value 2 give 1*4 + 2 = 6. The record plays no part, as the runs of all records share
            // a stripe.
            StripeRuns& stripe = stripes[static_cast<std::size_t>(u.deck) * values.size() +
                                         static_cast<std::size_t>(u.value)];
            ++stripe.runs;
            // Stripes have no collapse drift ratio in the plan. INFINITY stands in its place, a
            // limit that no finite drift ratio can exceed, which leaves the verdict to the status
            // and the logged collapse.
            if (is_collapse(s.status, s.max_drift_ratio, INFINITY, s.collapsed)) {
                ++stripe.collapses;
            } else {
                for (std::size_t c = 0; c < s.edps.size(); ++c) {
                    double number = 0;
                    // Blank fields are passed over, so a column can have fewer numbers than there
                    // were standing runs.
                    if (read_number(s.edps[c], number)) stripe.demands[c].push_back(number);
                }
            }
            continue;
        }
        // An IDA curve is retraced from the logged analyses; it is complete
        // when every analysis it asks for is there.
        const IdaSettings& ida = *study.plan.ida;
        IdaCurve curve;
        try {
            curve = trace_ida(ida, [&](double value) {
                const auto found = known.find({u.deck, u.record, value});
                // One gap is enough to give up the curve, since the next value to ask for depends
                // on this answer.
                if (found == known.end()) throw Abandoned{};
                IdaPoint p;
                p.status = found->second.status;
                p.max_drift_ratio = found->second.max_drift_ratio;
                p.collapse = is_collapse(p.status, p.max_drift_ratio, ida.collapse_drift_ratio,
                                         found->second.collapsed);
                return p;
            });
        } catch (const Abandoned&) {
            missing.push_back(i);
            continue;
        }
        // The trace visits intensities in the order of its search; the table and the drawn curve
        // need them rising.
        std::vector<IdaPoint> points = curve.points;
        std::sort(points.begin(), points.end(), [](const IdaPoint& a, const IdaPoint& b) { return a.value < b.value; });
        const std::string names = csv_field(study.decks[static_cast<std::size_t>(u.deck)].name) + "," +
                                  csv_field(study.records[static_cast<std::size_t>(u.record)].name) + "," +
                                  measure_name(ida.measure);
        // Left blank without a collapse, so that a reader does not take the number for a result.
        const std::string collapse_value = curve.outcome == IdaOutcome::no_collapse ? "" : shortest(curve.collapse_value);
        RecordCollapse record;
        record.record = study.records[static_cast<std::size_t>(u.record)].name;
        record.outcome = outcome_name(curve.outcome);
        record.collapse_value = curve.collapse_value;
        record.collapse_bound = curve.collapse_bound;
        record.runs = static_cast<int>(points.size());
        IdaCurvePoints drawn;
        for (const IdaPoint& p : points) {
            const Key key{u.deck, u.record, p.value};
            // Found for sure when trace_ida keeps the exact value it asked for in each point,
            // because the replay above looked up the same key. The callback leaves that value for
            // trace_ida to fill in.
            const Stored& s = known.at(key);
            results += results_row(study, key, s, header);
            ++result.rows;
            const std::string reason = collapse_reason(s.status, s.max_drift_ratio, ida.collapse_drift_ratio, s.collapsed);
            // The reason shown for the record is that of the point lying exactly at the collapse
            // bound.
            if (p.value == curve.collapse_bound && curve.outcome != IdaOutcome::no_collapse) record.reason = reason;
            record.highest = std::max(record.highest, p.value);
            drawn.value.push_back(p.value);
            drawn.drift_ratio.push_back(p.max_drift_ratio);
            drawn.collapse.push_back(p.collapse);
            // The scale factor is proportional to the intensity: one ratio per record.
            double scale = 0;
            // The first point with a positive intensity and a readable scale sets the ratio: a
            // scale of 1.5 at 0.5 gives 3. Failed analyses with a blank scale are passed over, and
            // zero stays when no point serves.
            if (drawn.scale_per_value == 0 && p.value > 0 && read_number(s.scale, scale))
                drawn.scale_per_value = scale / p.value;
            ida_csv += names + "," + collapse_value + "," + outcome_name(curve.outcome) + "," + shortest(p.value) + "," +
                       shortest(p.max_drift_ratio) + "," + (p.collapse ? "1" : "0") + "," + std::to_string(p.status) +
                       "," + reason + "\n";
        }
        // This list and the curves grow together, one entry per complete curve, so the same
        // position in both means the same record.
        fragilities[static_cast<std::size_t>(u.deck)].records.push_back(record);
        curves[static_cast<std::size_t>(u.deck)].push_back(std::move(drawn));
    }

    write_whole_file(fs::path(out_dir) / "results.csv", results);
    if (study.plan.ida) write_whole_file(fs::path(out_dir) / "ida.csv", ida_csv);
    // The study's statistics, once every analysis is there (none of an
    // earlier, partial merge is left to mislead).
    if (!missing.empty()) {
        for (const char* name :
             {"fragility.csv", "collapse_intensities.csv", "stripes.csv", "summary.json", "report.html"})
            fs::remove(fs::path(out_dir) / name, error);
    } else {
        if (study.plan.ida)
            write_ida_summary(out_dir, measure_name(study.plan.ida->measure), study.plan.ida->collapse_drift_ratio,
                              study.plan.ida->mce_intensity, fragilities);
        else
            write_stripes_summary(out_dir, measure_name(study.plan.stripes->measure), stripes);
        if (report)
            write_whole_file(fs::path(out_dir) / "report.html",
                             study.plan.ida ? ida_report_html(study, fragilities, curves)
                                            : stripes_report_html(study, stripes));
    }

    // Which parts are missing, when the parts were cut one way.
    result.missing_units = static_cast<int>(missing.size());
    result.complete = missing.empty();
    if (!result.complete) {
        const char* what = study.plan.ida ? " record curves" : " analyses";
        result.missing = std::to_string(missing.size()) + what + " of " + std::to_string(units.size()) + " missing";
        // With logs from several divisions, a missing unit belongs to a different part in each, so
        // no part is named. Logs without a part in their name leave the set empty, with the same
        // outcome.
        if (part_counts.size() == 1) {
            const int parts = *part_counts.begin();
            std::set<int> absent;
            // The rule of run_part turned round: of 3 parts, missing units 1 and 4 both give part
            // 2. The set names it once and keeps the list in order.
            for (std::size_t i : missing) absent.insert(static_cast<int>(i % static_cast<std::size_t>(parts)) + 1);
            std::string list;
            for (int part : absent) list += (list.empty() ? "" : ", ") + std::to_string(part);
            result.missing += "; incomplete " + std::string(absent.size() == 1 ? "part " : "parts ") + list + " of " +
                              std::to_string(parts) + " (run them with --shard K/" + std::to_string(parts) + ")";
        }
    }
    return result;
}

}  // namespace shearsim
