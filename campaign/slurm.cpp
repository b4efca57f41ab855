/*
 * Prepares a campaign to run as a Slurm job array and starts programs without a shell. The same
 * argument list serves both the submission and the comment in the script that records it, so the
 * two agree when given the same job and script name. Text bound for bash is quoted, while
 * run_program hands its arguments over unquoted, since no shell reads them.
 */
#include "campaign/slurm.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace shearsim {

std::string shell_quote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the string is closed, an escaped quote
        // added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

bool plain_option(std::string_view text) {
    for (char c : text) {
        // Where char is signed, UTF-8 bytes would be negative and count as control characters
        // without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

std::string sbatch_pattern_literal(std::string_view path) {
    std::string literal;
    for (char c : path) {
        // sbatch expands % sequences in file names, so runs%A is written runs%%A.
        if (c == '%') literal += '%';
        literal += c;
    }
    return literal;
}

std::string sbatch_script(const SlurmJob& job) {
    const std::string n = std::to_string(job.array_size);
    std::string collect = shell_quote(job.program) + " campaign " + shell_quote(job.plan) + " -o " +
                          shell_quote(job.out_dir) + " --collect";
    std::string script = "#!/bin/bash\n";
    script += "# A shearsim campaign as a job array: task K of " + n + " runs part K of the campaign.\n";
    script += "# Submitted as:\n#   ";
    for (const std::string& argument : sbatch_arguments(job, "campaign.sbatch")) script += shell_quote(argument) + " ";
    script += "\n# When every task has ended, merge the parts:\n#   " + collect + "\n";
    script += "#SBATCH --job-name=shearsim-campaign\n";
    // sbatch stops reading #SBATCH lines at the first command, so they must stay above `set`.
    script += "#SBATCH --array=1-" + n + "\n";
    script += "set -eu\n";
    // The SLURM variables stay in double quotes so that bash expands them in each task: task 3 of
    // 8 gets --shard "3/8". The :-1 default matters because `set -u` would abort on an unset
    // variable.
    script += "exec " + shell_quote(job.program) + " campaign " + shell_quote(job.plan) + " -o " +
              shell_quote(job.out_dir) + " --shard \"${SLURM_ARRAY_TASK_ID}/" + n +
              "\" --jobs \"${SLURM_CPUS_PER_TASK:-1}\"" + (job.keep_runs ? " --keep-runs" : "") + "\n";
    return script;
}

std::vector<std::string> sbatch_arguments(const SlurmJob& job, const std::string& script) {
    std::vector<std::string> arguments = {"sbatch", "--output=" + sbatch_pattern_literal(job.out_dir) + "/slurm/task-%A_%a.out"};
    arguments.insert(arguments.end(), job.sbatch_options.begin(), job.sbatch_options.end());
    // The script goes last, as sbatch passes whatever follows it to the script.
    arguments.push_back(script);
    return arguments;
}

int run_program(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) return 127;
    if (child == 0) {
        execvp(argv[0], argv.data());
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be flushed twice.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait, which is then simply repeated.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return 127;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shell's convention: a child killed by signal 9 gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 127;
}

}  // namespace shearsim
