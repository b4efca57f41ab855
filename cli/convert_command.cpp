/*
 * Turns a building file of either kind into a BuildingModel and writes that model out as TOML or
 * as a classic deck. convert_command picks the direction from the content of the input and reads
 * it through read_building. The whole output is built as one string before anything is written, so
 * a RunStopped from reading or converting leaves the output untouched and supplies the exit
 * status.
 */
#include "cli/convert_command.h"

#include <cstdio>

#include "cli/option_checks.h"
#include "common/output_file.h"
#include "model/deck.h"
#include "common/text_input.h"
#include "model/building_model.h"
#include "results/deck_text.h"

namespace shearsim {

namespace {

// The first line of a classic deck, its title.
std::string first_line(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

// The model of `text`, whichever kind it is; `heights` fill in a deck's.
// With `checks`, a deck is checked as `run` checks it.
BuildingModel read_building(const std::string& name, const std::string& text, const std::vector<double>& heights,
                            DeckChecks* checks = nullptr) {
    if (looks_like_model(text)) {
        BuildingModel model = parse_model(text, name);
        if (!heights.empty()) {
            // Heights pair with stories one for one: three heights for a four-story model stop
            // here, so the loop below stays within the stories.
            if (heights.size() != model.stories.size())
                throw RunStopped{status_input_error, name + ": the model has " + std::to_string(model.stories.size()) +
                                                         " stories but " + std::to_string(heights.size()) +
                                                         " story heights were given"};
            for (std::size_t s = 0; s < heights.size(); ++s) model.stories[s].height = heights[s];
        }
        return model;
    }
    TextInput in;
    load_text_input(in, name, text);
    auto deck = std::make_unique<Deck>();
    auto el = std::make_unique<Elements>();
    read_deck(in, *deck, *el, checks);
    // The story count is known only once the deck is read, so the heights are checked after
    // read_deck. An empty list passes.
    if (!heights.empty() && heights.size() != static_cast<std::size_t>(deck->n))
        throw RunStopped{status_input_error, name + ": the deck has " + std::to_string(deck->n) + " stories but " +
                                                 std::to_string(heights.size()) + " story heights were given"};
    return model_from_deck(*deck, *el, first_line(text), heights);
}

}  // namespace

// CLI11 keeps references to the fields of `args`, so it must outlive the parse.
void add_convert_command(CLI::App& app, ConvertArguments& args) {
    CLI::App* c = app.add_subcommand(
        "convert", "Write a classic deck as a model file (TOML), or a model of the classic rules as a deck");
    c->add_option("INPUT", args.input, "A classic deck or a model file")->required();
    c->add_option("-o,--out", args.out, "File to write (default: standard output)")->check(not_empty);
    c->add_option("--to", args.to, "What to write: model or deck (default: the other kind)")
        ->check(CLI::IsMember({"model", "deck"}));
    CLI::Option* height =
        c->add_option("--story-height", args.story_height, "Height of every story, m, written into the model")
            ->check(positive_number());
    // The comma splits one argument into several values: 3.5,3,3 gives three heights.
    c->add_option("--story-heights", args.story_heights, "Height of each story from the first up, m")
        ->delimiter(',')
        ->check(positive_number())
        ->excludes(height);
}

int convert_command(const ConvertArguments& args) {
    try {
        const std::string text = read_whole_file(args.input, input_size_limit());
        const bool from_model = looks_like_model(text);
        // Naming the input's own kind with --to is allowed and rewrites the file by way of
        // BuildingModel.
        const std::string to = !args.to.empty() ? args.to : from_model ? "deck" : "model";
        std::vector<double> heights = args.story_heights;
        // Zero means the option was not given, since the parser accepts only positive values. One
        // height must be repeated per story, so a first reading counts them: 3 m over five stories
        // becomes five entries of 3. That reading passes no checks, so warnings are collected and
        // printed once.
        if (args.story_height > 0) {
            const BuildingModel counted = read_building(args.input, text, {});
            heights.assign(counted.stories.size(), args.story_height);
        }
        DeckChecks checks;
        const BuildingModel model = read_building(args.input, text, heights, &checks);
        for (const std::string& warning : checks.warnings)
            std::fprintf(stderr, "shearsim convert: warning: %s\n", warning.c_str());
        std::string written;
        if (to == "model") {
            written = model_text(model);
        } else {
            // This must come before deck_from_model: a reason that is not empty ends the command
            // with nothing written.
            const std::string why = why_not_a_deck(model);
            if (!why.empty())
                throw RunStopped{status_input_error, args.input + ": cannot be written as a classic deck: " + why};
            auto deck = std::make_unique<Deck>();
            auto el = std::make_unique<Elements>();
            deck_from_model(model, *deck, *el);
            written = deck_text(*deck, *el, from_model ? model.title : first_line(text));
        }
        if (args.out.empty())
            std::fwrite(written.data(), 1, written.size(), stdout);
        else
            write_output_file(args.out, written);
        return 0;
    } catch (const RunStopped& stop) {
        std::fprintf(stderr, "%s\n", stop.message.c_str());
        return stop.status;
    }
}

}  // namespace shearsim
