// Fuzz target of the model file reader: any bytes, read as the run reads a
// model file named "building.toml". The read gives a model or stops as an
// input error; so does the building of a model that was read, and a model
// written as text reads back as the same model.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "model/building_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace shearsim;
    const std::string name = "building.toml";

    // 1. The model, as load_deck reads it.
    BuildingModel model;
    try {
        model = parse_model(std::string(reinterpret_cast<const char*>(data), size), name);
    } catch (const RunStopped& stop) {
        fuzz::check_stop(stop, name);
        return 0;
    }

    // 2. What a read model holds.
    fuzz::require(!model.stories.empty() && model.stories.size() <= static_cast<std::size_t>(nmax),
                  "a model has 1 to nmax stories");
    for (const StoryModel& story : model.stories) {
        fuzz::require(story.mass > 0 && std::isfinite(story.mass), "every mass is a positive finite number");
        fuzz::require(story.height >= 0 && std::isfinite(story.height), "every height is finite, 0 when not given");
        fuzz::require(!story.springs.empty(), "every story has a spring");
    }

    // 3. Its text reads back as the same model.
    const std::string text = model_text(model);
    try {
        fuzz::require(model_text(parse_model(text, name)) == text, "a model's text reads back as the same model");
    } catch (const RunStopped&) {
        fuzz::require(false, "a model's text reads back");
    }

    // 4. The analysis's building.
    Deck deck{};
    Elements el{};
    try {
        building_from_model(model, name, deck, el);
    } catch (const RunStopped& stop) {
        fuzz::check_stop(stop, name);
        return 0;
    }
    fuzz::require(deck.n == static_cast<int>(model.stories.size()), "the building has the model's stories");
    return 0;
}
