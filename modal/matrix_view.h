// 1-based element access to the column-major arrays of the modal routines,
// so that the code reads like the equations: a(i, j), w(i, 6), ev(k).
#pragma once

#include "common/shearsim.h"

namespace shearsim::modal_detail {

// Matrix stored column by column with leading dimension ld.
struct Matrix {
    double* data;
    int ld;
    double& operator()(int i, int j) const { return data[idx(i, j, ld)]; }
};

// Vector with entry i at data[i - 1].
struct Vector {
    double* data;
    double& operator()(int i) const { return data[i - 1]; }
};

}  // namespace shearsim::modal_detail
