// shearsim pushover: a static pushover of a building to a roof drift ratio,
// its curve and summary written into a results folder.
#pragma once

#include <CLI/CLI.hpp>
#include <atomic>
#include <string>
#include <vector>

namespace shearsim {

struct PushoverArguments {
    std::string model;
    std::string out_dir = "shearsim-pushover";
    std::string pattern = "first-mode";
    double to = 0.1;
    int steps = 200;
    double code_period = 0;
    double story_height = 0;
    std::vector<double> story_heights;
    bool report = false;
    bool quiet = false;
};

void add_pushover_command(CLI::App& app, PushoverArguments& args);

int pushover_command(const PushoverArguments& args, const std::atomic<int>* interrupt);

}  // namespace shearsim
