// shearsim convert: a classic deck written as a model file, and a model that
// holds only what a deck can written back as a deck.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace shearsim {

struct ConvertArguments {
    std::string input;
    std::string out;  // empty: standard output
    std::string to;   // "model" or "deck"; empty: the other kind
    double story_height = 0;
    std::vector<double> story_heights;
};

void add_convert_command(CLI::App& app, ConvertArguments& args);

int convert_command(const ConvertArguments& args);

}  // namespace shearsim
