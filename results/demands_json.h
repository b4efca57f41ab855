// The demands as JSON, as summary.json and the report hold them.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "results/demands.h"

namespace shearsim {

// A number for JSON: null when it is not one (no ratio without heights).
nlohmann::ordered_json number_or_null(double value);

// Every demand of every story (with each element's ductility) and floor
// with the time of its peak, the building's maxima, the units and the
// definitions, and which EDP columns are missing and why.
nlohmann::ordered_json demands_json(const Demands& d);

}  // namespace shearsim
