// The results file "output.csv": one line per step, the time and then, story
// by story, absolute acceleration, relative velocity, relative displacement
// and story shear, every value a 15-character field followed by a comma.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "integrators/analysis.h"

namespace shearsim {

// Width of one value field, its comma not included.
constexpr int field_width = 15;

// Writes `value` into field[0..14] (no terminator), right-justified with
// blanks: the value rounded to seven significant digits (correctly, ties to
// even on the exact binary value) as 0.ddddddd with a signed two-digit
// exponent, "  0.1500000E+01", " -0.1234500E+04". When the exponent needs
// three digits the E gives way to it: "  0.1234568+100". Zero is
// "  0.0000000E+00" and negative zero keeps its sign. Values that are not
// numbers or infinite give "NaN", "Infinity" or "-Infinity", right-justified.
void format_field(double value, char* field);

// The same field through the standard library's correctly rounded
// conversion: what format_field writes for the values it cannot settle on
// its own, and the yardstick it is tested against.
void format_field_reference(double value, char* field);

// An open results file. Lines are collected in a buffer of our own, allocated
// once at open, and handed to the file whenever the next line might not fit.
struct ResultsFile {
    std::FILE* file = nullptr;      // null before open, after close and after a failure
    std::string path;               // names the file in messages
    std::unique_ptr<char[]> buffer;
    std::size_t used = 0;           // bytes of buffer waiting for the file
};

// Bytes of the line buffer.
constexpr std::size_t results_buffer_size = std::size_t{1} << 20;

// Creates the file at `path`, or empties it if it exists.
// Throws RunStopped{status_input_error, "<path>: cannot create (<reason>)"}.
void open_results(ResultsFile& out, const char* path);

// Takes over `fd`, a file open for writing, named `name` in the messages; it
// is closed by close_results or by a failure, and also when this throws.
// Throws RunStopped{status_input_error, "<name>: cannot create (<reason>)"}.
void open_results(ResultsFile& out, int fd, const std::string& name);

// Appends the line of one time point: `time`, then for j = 1..n the four
// values ddx[j-1] + ddx0, dx[j-1], x[j-1], q[j-1]. ddx holds accelerations
// relative to the ground; the sum with the ground acceleration ddx0 is taken
// here, since the absolute acceleration exists only in this file. The story
// vectors hold story j at index j - 1; n is 1..nmax.
// Throws RunStopped{status_input_error, "<path>: write failed (<reason>)"}
// when the file refuses the data; the file is then closed and what it has
// not taken is lost, but never silently.
void write_results_line(ResultsFile& out, double time, int n, const double* ddx,
                        const double* dx, const double* x, const double* q, double ddx0);

// Hands the buffered lines to the file, flushes and closes it. Throws
// RunStopped{status_input_error, "<path>: write failed (<reason>)"} if any of
// that fails (the file is closed all the same). Does nothing on a file that
// is not open: safe after close, after a failure already thrown by
// write_results_line (which is not reported twice) and on a file never opened.
void close_results(ResultsFile& out);

// Room for up to `length` bytes at the end of the buffer, handing the
// buffered bytes to the file first when they would not fit (length at most
// results_buffer_size). Write into it, then call commit_bytes with what was
// written. Throws as write_results_line does.
char* reserve_bytes(ResultsFile& out, std::size_t length);
void commit_bytes(ResultsFile& out, std::size_t length);

// The classic results file as an observer of the step loop: one line per
// computed point.
class ResultsLineWriter : public PointObserver {
public:
    explicit ResultsLineWriter(ResultsFile& out) : out_(out) {}
    void point(const Point& p) override {
        write_results_line(out_, p.time, p.n, p.ddx, p.dx, p.x, p.q, p.ddx0);
    }

private:
    ResultsFile& out_;
};

}  // namespace shearsim
