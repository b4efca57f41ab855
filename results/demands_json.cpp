/*
 * Converts finished demands into one JSON object, computing nothing new beyond accelerations in g.
 * The story and floor arrays are built first and attached at the end, after the units, the
 * definitions and the building's maxima. Values that may not exist pass through number_or_null, so
 * a reader finds the same keys in every story whether or not heights were given.
 */
#include "results/demands_json.h"

#include <cmath>

namespace shearsim {

nlohmann::ordered_json number_or_null(double value) {
    // JSON has no NaN or infinity. Both become null here, which covers the NaN that PeakTracker
    // uses for a ratio or ductility that does not exist.
    return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json demands_json(const Demands& d) {
    using json = nlohmann::ordered_json;
    // Made an array explicitly, because a default json value is null and would stay so if there
    // were no stories.
    json stories = json::array();
    for (std::size_t s = 0; s < d.stories.size(); ++s) {
        const StoryDemands& story = d.stories[s];
        json elements = json::array();
        // A yield drift of 0 stands for "none", so it is turned into NAN first and comes out as
        // null, while 0.012 passes unchanged. Without this step an elastic element would seem to
        // yield at zero drift.
        for (const ElementDemands& element : story.elements)
            elements.push_back({{"rule", element.rule},
                                {"yield_drift", number_or_null(element.yield_drift > 0 ? element.yield_drift : NAN)},
                                {"ductility", number_or_null(element.ductility)}});
        // Peaks, times and the residual drift exist without heights and are written directly; the
        // ratios and the ductility may be NaN and are not. The story's yield drift uses 0 for
        // "none", as the elements' does.
        stories.push_back({{"story", s + 1},
                           {"height", d.story_heights.empty() ? json(nullptr) : json(d.story_heights[s])},
                           {"peak_drift", story.peak_drift},
                           {"peak_drift_time", story.peak_drift_time},
                           {"peak_drift_ratio", number_or_null(story.peak_drift_ratio)},
                           {"residual_drift", story.residual_drift},
                           {"residual_drift_ratio", number_or_null(story.residual_drift_ratio)},
                           {"peak_shear", story.peak_shear},
                           {"peak_shear_time", story.peak_shear_time},
                           {"yield_drift", number_or_null(story.yield_drift > 0 ? story.yield_drift : NAN)},
                           {"ductility", number_or_null(story.ductility)},
                           {"hysteretic_energy", story.hysteretic_energy},
                           {"elements", elements}});
    }
    json floors = json::array();
    for (std::size_t k = 0; k < d.floors.size(); ++k) {
        const FloorDemands& floor = d.floors[k];
        floors.push_back({{"floor", k + 1},
                          {"peak_acceleration", floor.peak_acceleration},
                          {"peak_acceleration_g", floor.peak_acceleration / gravity_m_s2},
                          {"peak_acceleration_time", floor.peak_acceleration_time},
                          {"peak_velocity", floor.peak_velocity},
                          {"peak_velocity_time", floor.peak_velocity_time},
                          {"peak_displacement", floor.peak_displacement},
                          {"peak_displacement_time", floor.peak_displacement_time}});
    }
    // An ordered_json object keeps the order of insertion, so the order of these assignments is
    // the order of the keys in the output.
    json demands;
    demands["complete"] = d.complete;
    const std::string force = force_unit_label(d.force_unit);
    // The energy unit follows the force unit: "kN" gives "kN m", and an empty one gives "force
    // unit x m".
    demands["units"] = {{"drift", "m"},
                        {"drift_ratio", "m/m"},
                        {"shear", force},
                        {"energy", d.force_unit.empty() ? force + " x m" : force + " m"},
                        {"ductility", "-"},
                        {"acceleration", "m/s2"},
                        {"acceleration_g", "g"},
                        {"velocity", "m/s"},
                        {"displacement", "m"},
                        {"time", "s"}};
    demands["definitions"] = {
        {"force_unit", d.force_unit.empty() ? std::string(deck_force_unit_note)
                                            : d.force_unit + ": the unit of force of the model file"},
        {"drift_ratio", "drift / story height, a plain ratio (0.01 is 1 %)"},
        {"residual_drift", "the drift at the last point, signed as the drift is (floor j minus floor j - 1); "
                           "edp.csv's 1-RID-j-1 is the magnitude of residual_drift_ratio"},
        {"ductility", ductility_definition},
        {"element_ductility", element_ductility_definition}};
    demands["pga"] = d.pga;
    demands["pga_g"] = d.pga / gravity_m_s2;
    demands["pga_time"] = d.pga_time;
    demands["max_drift_ratio"] = number_or_null(d.max_drift_ratio);
    demands["max_drift_story"] = d.max_drift_story;
    demands["roof_drift_ratio"] = number_or_null(d.roof_drift_ratio);
    // An empty text means that no column is missing and is written as null.
    const std::string missing = missing_edp_columns(d);
    demands["edp_missing"] = missing.empty() ? json(nullptr) : json(missing);
    demands["stories"] = stories;
    demands["floors"] = floors;
    return demands;
}

}  // namespace shearsim
