// A campaign as a Slurm job array: the batch script whose task K runs part K
// of N, and its submission.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shearsim {

struct SlurmJob {
    std::string program;  // the shearsim binary, absolute
    std::string plan;     // the plan, absolute
    std::string out_dir;  // the output folder, absolute
    int array_size = 1;   // N: tasks, and parts of the campaign
    bool keep_runs = false;
    std::vector<std::string> sbatch_options;  // further options for sbatch, each one argument
};

// `text` as one word of a POSIX shell: in single quotes, each quote in it
// written as '\''.
std::string shell_quote(std::string_view text);

// Whether `text` may be written into the script or handed to sbatch: no
// control characters (a line end would end the comment that shows it, or
// the line that runs it, and start a command of its own).
bool plain_option(std::string_view text);

// `path` as a file name pattern of sbatch's --output, which would otherwise
// read its % as the start of a replacement such as %j.
std::string sbatch_pattern_literal(std::string_view path);

// The text of campaign.sbatch: an array of array_size tasks, task K running
// `shearsim campaign PLAN -o OUT --shard K/N` with the task's CPUs as --jobs.
// Every path is quoted, and must be a plain_option; nothing from the plan
// enters the script.
std::string sbatch_script(const SlurmJob& job);

// The arguments of the submission: sbatch, the log files of the tasks in the
// output folder, the further options, the script.
std::vector<std::string> sbatch_arguments(const SlurmJob& job, const std::string& script);

// Runs `arguments` (the program looked up in PATH) without a shell and waits
// for it. Returns its exit status, 127 when it cannot be started, 128 +
// signal when a signal ended it.
int run_program(const std::vector<std::string>& arguments);

}  // namespace shearsim
