// Engineering demands of one analysis: the peaks of every story and floor
// over every computed point, the residual drifts, ductility and dissipated
// energy, and the table that loss-assessment tools read.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "integrators/analysis.h"

namespace shearsim {

// One element of a story (every element of a story takes the story's
// drift): its rule, its yield drift and its own ductility.
struct ElementDemands {
    std::string rule;              // "bilinear", "slip", "trilinear", "imk" or "elastic"
    double yield_drift = 0;        // m; 0 for an elastic element, which has none
    double ductility = 0;          // the story's peak drift / yield_drift (NaN when elastic)
};

struct StoryDemands {
    double peak_drift = 0;         // largest |drift|, m
    double peak_drift_time = 0;    // first time it is reached, s
    double peak_drift_ratio = 0;   // peak_drift / height (NaN without heights)
    double residual_drift = 0;     // drift at the last point, m
    double residual_drift_ratio = 0;
    double peak_shear = 0;         // largest |shear|, the deck's force unit
    double peak_shear_time = 0;
    double yield_drift = 0;        // smallest yield drift of its active elements; 0: none
    double ductility = 0;          // peak_drift / yield_drift (NaN when no element yields)
    double hysteretic_energy = 0;  // sum of shear times drift increment, trapezoidal
    std::vector<ElementDemands> elements;  // bilinear, slip, trilinear, imk, elastic: those it has
};

struct FloorDemands {
    double peak_acceleration = 0;  // largest |absolute acceleration|, m/s^2
    double peak_acceleration_time = 0;
    double peak_velocity = 0;  // largest |relative velocity|, m/s
    double peak_velocity_time = 0;
    double peak_displacement = 0;  // largest |relative displacement|, m
    double peak_displacement_time = 0;
};

struct Demands {
    bool complete = true;               // false when the analysis stopped early
    std::vector<double> story_heights;  // m, empty when not given
    std::vector<StoryDemands> stories;  // story j at j - 1
    std::vector<FloorDemands> floors;   // floor k at k - 1
    double pga = 0;                     // peak |ground acceleration|, m/s^2
    double pga_time = 0;
    double max_drift_ratio = 0;  // largest peak drift ratio over the stories (NaN without heights)
    int max_drift_story = 0;     // its story, or that of the largest peak drift without heights
    double roof_drift_ratio = 0; // peak |roof displacement| / building height (NaN without heights)
    // The unit of shear as the tables label it: a model file's ("kN"), or
    // empty for a classic deck, whose force unit is its mass unit x m/s^2.
    std::string force_unit;
};

// The unit of shear as tables label it: `force_unit`, or "force unit" for a
// classic deck's own.
std::string force_unit_label(const std::string& force_unit);

// What a classic deck's force unit is, said once beside the tables that use
// it.
extern const char* const deck_force_unit_note;

// The definitions the tables and files rely on, said once beside them.
extern const char* const ductility_definition;
extern const char* const element_ductility_definition;

// Follows every point of the step loop and keeps the running peaks; no
// allocation after construction.
class PeakTracker : public PointObserver {
public:
    // The stories' yield drifts come from the element blocks as the deck
    // left them; heights are optional (empty), else one per story.
    PeakTracker(const Elements& el, int n, std::vector<double> story_heights);
    void point(const Point& p) override;

    // The demands up to the last point seen; `complete` says whether the
    // analysis ran to its end.
    Demands demands(bool complete) const;

private:
    Demands d_;
    std::vector<double> last_drift_;
    std::vector<double> last_shear_;
};

// The edp.csv columns in order, named as the SimCenter tools name them:
// 1-PFA-0-1 (ground) and 1-PFA-k-1 in g, 1-PFV-k-1 in m/s, 1-PFD-k-1 in m,
// and with story heights 1-PID-j-1 and 1-RID-j-1 (peak and residual drift
// ratios, both as magnitudes).
std::vector<std::pair<std::string, double>> edp_columns(const Demands& d);

// Why some columns are missing from edp.csv, or empty when none is.
std::string missing_edp_columns(const Demands& d);

// The lines of edp.csv: header and values. A run that stopped early puts
// `stop_note` before them as a comment line, "# " + the note (line ends in
// it become blanks), which pandas skips with read_csv(comment="#"); a
// complete run's file has the two lines only.
std::string edp_csv(const Demands& d, const std::string& stop_note = "");

// A table for the terminal: a header row and a row of units, one line per
// story, the top story first, the ground; then the largest drift ratio,
// what the units and the ductility are, and `no_heights` (why the drift
// ratios are missing) when there are no story heights.
std::string demands_table(const Demands& d,
                          const std::string& no_heights =
                              "drift ratios need story heights: give --story-height or heights in a model file");

}  // namespace shearsim
