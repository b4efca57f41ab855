// The static pushover: a lateral load pattern times an unknown load factor,
// the roof displacement prescribed and pushed up in increments, every story
// through the trial form of its rules (P-Delta and all), so that the curve
// goes past the peak and down the negative branch.
#pragma once

#include <string>
#include <vector>

#include "driver/analysis.h"

namespace shearsim {

enum class LoadPattern {
    first_mode,  // m_i phi_i1 of the initial structure
    triangular,  // m_i z_i, z_i the floor's height above the ground
    uniform,     // m_i
};

// The pattern's name as options and summaries write it; parse_load_pattern
// reads it back (false for any other text).
const char* load_pattern_name(LoadPattern pattern);
bool parse_load_pattern(const std::string& text, LoadPattern& pattern);

struct PushoverSettings {
    LoadPattern pattern = LoadPattern::first_mode;
    double to = 0.1;           // the last roof drift ratio, roof displacement / total height
    int steps = 200;           // equal increments of the roof displacement up to `to`
    double tolerance = 1e-10;  // largest residual force over the force scale
    int max_iterations = 30;
    int max_halvings = 5;      // an increment that does not converge is retried in 2, 4, ... 32 pieces
};

// The curve: one entry per computed point, the state at rest first, then
// the end of every increment and every knee met on the way. Story values
// of point p at p * n + (j - 1).
struct PushoverCurve {
    int n = 0;
    std::vector<double> pattern;  // the floor forces per unit base shear, floor 1 first
    std::vector<double> roof;        // roof displacement, m
    std::vector<double> base_shear;  // the first story's shear: the load factor, the pattern's forces' sum
    std::vector<double> drift;       // story drifts, m
    std::vector<double> shear;       // story shears
    int increments_done = 0;
    bool strength_lost = false;  // ended where the base shear fell to zero after its peak
    int status = 0;       // 0 reached `to`; 3 an increment did not converge
    std::string message;  // why it stopped, empty at status 0
    long long iterations = 0;
    double largest_residual = 0;
};

// The floor forces of `pattern` per unit base shear for the analysis a,
// after start_analysis (its first mode shape); heights: one per story, m.
std::vector<double> load_pattern(const Analysis& a, LoadPattern pattern, const std::vector<double>& heights);

// Pushes the building of a (after start_analysis, its elements at rest) to
// the roof drift ratio settings.to of the total height of `heights` (one
// per story, m). An increment is cut at every change of branch of a story,
// found on the linear path its tangents give, so that the curve is exact at
// the knees. The pushover ends early, status 0, where the base shear falls
// to zero after its peak: the building has no lateral strength left. An increment that does not converge is halved up to
// settings.max_halvings times; then the pushover stops, status 3, with the
// points computed so far. An interrupt ends it the same way (status
// 128 + signal).
PushoverCurve run_pushover(Analysis& a, const std::vector<double>& heights, const PushoverSettings& settings);

}  // namespace shearsim
