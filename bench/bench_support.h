// What the benchmark programs share: the processor they ran on, and a child
// process timed with its peak memory.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace shearsim::bench {

struct Processor {
    std::string model = "unknown processor";
    bool avx512 = false;
};

inline Processor processor() {
    Processor p;
    std::ifstream in("/proc/cpuinfo");
    bool model_seen = false;
    bool flags_seen = false;
    for (std::string line; std::getline(in, line) && !(model_seen && flags_seen);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        key.erase(key.find_last_not_of(" \t") + 1);
        if (key == "model name" && !model_seen) {
            p.model = line.substr(line.find_first_not_of(" \t", colon + 1));
            model_seen = true;
        } else if (key == "flags" && !flags_seen) {
            std::istringstream words(line.substr(colon + 1));
            for (std::string w; words >> w;) p.avx512 = p.avx512 || w == "avx512f";
            flags_seen = true;
        }
    }
    return p;
}

struct Child {
    int exit_code = -1;  // -1 when it did not start or did not exit
    double seconds = 0;
    long peak_kb = 0;    // largest resident set
};

// Runs args[0] with its arguments, standard output discarded and standard
// error into `errors`, no shell between: its time is the program's own.
inline Child spawn_timed(const std::vector<std::string>& args, const std::filesystem::path& errors) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Child c;
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int status = -1;
    struct rusage usage {};
    const bool started = posix_spawn(&child, args[0].c_str(), &files, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&files);
    if (started && wait4(child, &status, 0, &usage) != child) status = -1;
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    c.peak_kb = usage.ru_maxrss;
    if (started && WIFEXITED(status)) c.exit_code = WEXITSTATUS(status);
    return c;
}

}  // namespace shearsim::bench
