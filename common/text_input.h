// Free-format reading of the two input files.
//
// The whole file is read into memory when it is opened; the reads then walk
// through it. Every read begins at the start of a new line and takes as many
// numbers as it needs, separated by blanks, tabs, commas and line ends, passing
// over blank lines while values are still needed; the rest of the line after
// its last value is ignored. A skipped line is consumed whole.
//
// Numbers: an optional sign, digits with an optional decimal point, an
// optional exponent introduced by E, e, D or d (1.0D+03), of any length, read
// with correct rounding. A number too small for a double rounds to zero with
// its sign; one too large is an error. Integers are an optional sign and
// digits only. Two commas with no value between them, or a comma before the
// first value of a read, is an error: empty values are not taken.
//
// Line ends: a line feed; a carriage return; a run of carriage returns
// directly before a line feed, which counts once (CR LF, and the CR CR LF of
// a line-end conversion done twice). A UTF-8 byte-order mark at the start of
// the file is not part of its first line.
//
// Every failure ends the run: RunStopped{status_input_error, message}, the
// message one line naming the file and the line. A value quoted in a message
// shows every byte that is not printable ASCII as \xNN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace shearsim {

// An input file held in memory and the position of the reads in it.
struct TextInput {
    std::string name;      // file name, as the messages show it
    std::string text;      // the whole file, every line end a single line feed
    std::size_t pos = 0;   // where the next read starts: 0 or just after a line feed
    int line = 0;          // lines entered so far: the line of the value last read
    std::size_t value_end = 0;  // just after the last value read, where the rest of its line
                                // that the read passed over begins (after a skipped line:
                                // that line's start)
};

// How a value is named in the messages: `what`, then " i" when i is not 0,
// or "(i,j)" when j is not 0 ("mass of story 3", "damping matrix xc(2,1)").
struct ValueName {
    const char* what;
    int i = 0;
    int j = 0;
};

std::string describe(const ValueName& name);

// The bytes of the file `path`; RunStopped (status_input_error) naming the
// file when it cannot be opened or read, or holds more than `max_bytes`
// bytes; RunStopped (status 128 + signal) when SIGINT or SIGTERM comes while
// it waits for a FIFO or a read.
std::string read_whole_file(const std::string& path, std::size_t max_bytes = SIZE_MAX);

// The most bytes the product's commands read of one input file: the
// environment's SHEARSIM_MAX_INPUT_MB megabytes, 256 when it is not set. A
// setting that is not a positive number: RunStopped (status_input_error).
std::size_t input_size_limit();

// Reads the file `path` whole into `in`, named `path` in the messages, and
// places the reads at its first line (through load_text_input).
void open_text_input(TextInput& in, const char* path, std::size_t max_bytes = SIZE_MAX);

// Places `text`, the bytes of a whole file, into `in` under `name`, with the
// reads at its first line: drops a leading byte-order mark and turns every
// line end into one line feed. Never fails.
void load_text_input(TextInput& in, std::string name, std::string text);

// Consumes the next line whatever it holds. `heading` names it for the message
// when the file has already ended.
void skip_line(TextInput& in, const ValueName& heading);

// One read of one value.
int read_integer(TextInput& in, const ValueName& name);
double read_double(TextInput& in, const ValueName& name);

// One read of one value that must be positive (and finite): zero, a negative
// value or -0 ends the run with "file:line: the NAME must be positive, found
// "VALUE"", the value as written in the file.
double read_positive_double(TextInput& in, const ValueName& name);

// One read of k values into values[0..k-1]. Value m (counted from 0) is named
// "what m+1", or "what(m / row_length + 1,m % row_length + 1)" when row_length
// is not 0, for values that fill a matrix row by row. When `lines` is given,
// lines[m] gets the line of value m.
void read_doubles(TextInput& in, double* values, int k, const char* what, int row_length = 0,
                  int* lines = nullptr);

// One read of one value, for files that end where their data ends: returns
// false, leaving `value` alone, when the file ends before a number is found.
bool read_double_or_end(TextInput& in, double& value, const ValueName& name);

// A number as the reads take it: [sign] digits [. digits] [E|e|D|d [sign]
// digits], correctly rounded whatever its length, a value below the
// smallest double rounding to zero with its sign. False when the token is
// not one or lies beyond the largest double; `why` then names a reason
// beyond the form ("out of range"), or stays as it was.
bool parse_double(std::string_view token, double& value, const char*& why);

// An int as the reads take it: [sign] digits, within the range of an int.
bool parse_integer(std::string_view token, int& value, const char*& why);

// A token as the messages show it: quoted, every byte that is not printable
// ASCII as \xNN, cut after 40 characters.
std::string quoted(std::string_view token);

// Ends the run with "file:line: what", the line being that of the value last read.
[[noreturn]] void stop_at_line(const TextInput& in, std::string_view what);

// The text of the line of the value last read: the value itself as written,
// and what follows it on its line, which the read passed over (without the
// line feed).
std::string_view last_value_token(const TextInput& in);
std::string_view rest_of_value_line(const TextInput& in);

}  // namespace shearsim
