// A campaign plan given in Python as a dict, written as the TOML text of a
// plan file, so that the campaign reads it as it reads a file.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace shearsim {

// The TOML text of `plan`: one line per key, its value written as TOML
// writes it by hand: str and os.PathLike as strings; bool; int; float
// (Python's repr, which reads back to the same number); lists and tuples
// (and any other sequence, such as a numpy array) as arrays; dicts as inline
// tables. Keys must be strings. Anything else (None, an object) raises
// TypeError naming the key.
std::string plan_toml(const pybind11::dict& plan);

}  // namespace shearsim
