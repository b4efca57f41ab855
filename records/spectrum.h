// Elastic response spectra of a ground motion.
//
// The oscillator of period T and damping ratio zeta starts at rest under zero
// ground acceleration at time 0, and the record's k-th value is the ground
// acceleration at time k dt (the first one interval after time 0); the
// ground acceleration is linear between these points (as the analysis reads
// a record), and the response is the exact solution for that motion,
// stepped from point to point by the closed-form recurrence. Peaks are those
// of the continuous response from time 0 to the last point: besides the
// points, every interval where bounds on the response's curvature leave
// room for a larger value is searched, on the exact solution inside it, for
// its extremes (Newton's method on the exact derivative), so a peak between
// two points is found however short the period.
#pragma once

#include <atomic>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/ground_motion.h"

namespace shearsim {

struct SpectrumRow {
    double period;          // T, s
    double damping;         // ratio of critical
    double sd;              // peak relative displacement, m
    double psv;             // pseudo-spectral velocity w Sd, m/s
    double psa_g;           // pseudo-spectral acceleration w^2 Sd, g
    double peak_abs_acc_g;  // peak absolute acceleration of the oscillator, g
};

// One row per period, in the order given. A period of 0 gives the rigid
// oscillator: Sd = PSv = 0, PSa = the peak absolute acceleration = the PGA.
//
// std::invalid_argument: a period that is negative or not a number, a damping
// ratio outside [0, 1). RunStopped{status_input_error}: a record whose
// interval is not positive. When `interrupt` is raised (to a signal number)
// the rows end at the period in progress.
std::vector<SpectrumRow> response_spectrum(const GroundMotion& record, std::span<const double> periods,
                                           double damping = 0.05, const std::atomic<int>* interrupt = nullptr);

double pseudo_spectral_acceleration_g(const GroundMotion& record, double period, double damping = 0.05);

// The most periods of one spectrum.
constexpr int most_spectrum_periods = 100000;

// `count` periods from `from` to `to`, both included, evenly spaced in their
// logarithm (count 1: `from` alone). std::invalid_argument unless
// 0 < from <= to, both finite, and 1 <= count <= most_spectrum_periods
// (from == to needs count 1).
std::vector<double> log_spaced_periods(double from, double to, int count);

// Periods as the command line gives them: "FROM:TO:COUNT" (log-spaced) or a
// list "0.1,0.2,1.5" (in that order; 0 allowed). std::invalid_argument with
// a message naming the text for anything else.
std::vector<double> parse_periods(std::string_view text);

// The rows as a table: the header line
//   period_s,damping,sd_m,psv_m_s,psa_g,peak_abs_acc_g
// then one line per row in the order given, numbers in the shortest form
// that reads back to the same value. Spectra for several dampings are the
// rows of each, one after the other, told apart by the damping column.
std::string spectrum_csv(std::span<const SpectrumRow> rows);

}  // namespace shearsim
