#include "common/text_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "common/shearsim.h"
#include "common/interrupt.h"
#include "common/utf8_text.h"

namespace shearsim {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool ends_token(char c) { return is_blank(c) || c == ',' || c == '\n'; }

bool at_line_start(const TextInput& in) { return in.pos == 0 || in.text[in.pos - 1] == '\n'; }

}  // namespace

// A token as the messages show it: quoted, every byte that is not printable
// ASCII as \xNN, cut after 40 bytes.
std::string quoted(std::string_view token) {
    constexpr std::size_t shown = 40;
    std::string text = "\"";
    for (std::size_t k = 0; k < token.size() && k < shown; ++k) {
        unsigned char c = static_cast<unsigned char>(token[k]);
        if (c < 0x20 || c >= 0x7f) {
            append_byte_escape(text, c);
        } else {
            text += token[k];
        }
    }
    text += token.size() > shown ? "...\"" : "\"";
    return text;
}

namespace {

// What a message says was found instead of a value.
std::string found(std::string_view token, const char* why) {
    return quoted(token) + (why ? std::string(" (") + why + ")" : "");
}

[[noreturn]] void stop_at_end(const TextInput& in, const ValueName& name) {
    if (in.text.empty()) throw RunStopped{status_input_error, in.name + ": the file is empty"};
    throw RunStopped{status_input_error, in.name + ": ended at line " + std::to_string(in.line) +
                                             " while reading " + describe(name)};
}

[[noreturn]] void stop_found(const TextInput& in, const char* expected, const ValueName& name,
                             const std::string& instead) {
    stop_at_line(in, std::string("expected ") + expected + " (" + describe(name) + "), found " + instead);
}

// Moves the reads to the start of the line after the current one.
void end_read(TextInput& in) {
    in.value_end = in.pos;
    std::size_t line_feed = in.text.find('\n', in.pos);
    in.pos = line_feed == std::string::npos ? in.text.size() : line_feed + 1;
}

// One read in progress: a comma may follow each value, but none may stand
// before the first value or directly after another comma.
struct Read {
    TextInput& in;
    bool comma_allowed = false;
};

// Finds the next value of the read, entering further lines while needed.
// Returns false when the file ends first.
bool next_token(Read& read, const char* expected, const ValueName& name, std::string_view& token) {
    TextInput& in = read.in;
    const std::size_t size = in.text.size();
    for (;;) {
        if (in.pos == size) return false;
        if (at_line_start(in)) ++in.line;
        char c = in.text[in.pos];
        if (is_blank(c) || c == '\n') {
            ++in.pos;
        } else if (c == ',') {
            if (!read.comma_allowed) stop_found(in, expected, name, "\",\" with no value before it");
            read.comma_allowed = false;
            ++in.pos;
        } else {
            break;
        }
    }
    std::size_t start = in.pos;
    while (in.pos < size && !ends_token(in.text[in.pos])) ++in.pos;
    token = std::string_view(in.text).substr(start, in.pos - start);
    read.comma_allowed = true;
    return true;
}

// Counts the digits at token[k...], moving k past them.
std::size_t skip_digits(std::string_view token, std::size_t& k) {
    std::size_t start = k;
    while (k < token.size() && is_digit(token[k])) ++k;
    return k - start;
}

// Decimal order of the leading non-zero digit of a mantissa whose integer
// and fraction digits are given: 2 for 123.4, -3 for 0.0012. A mantissa of
// zeros only gives -1 - its fraction length.
long long mantissa_order(std::string_view integer_digits, std::string_view fraction_digits) {
    std::size_t zeros = integer_digits.find_first_not_of('0');
    if (zeros != std::string_view::npos) return static_cast<long long>(integer_digits.size() - zeros) - 1;
    zeros = fraction_digits.find_first_not_of('0');
    if (zeros == std::string_view::npos) zeros = fraction_digits.size();
    return -static_cast<long long>(zeros) - 1;
}

}  // namespace

// Reads the token as a double, correctly rounded, whatever its length. A
// value below the smallest double rounds to zero with the token's sign.
// Returns false, naming the reason in `why` when there is one beyond the
// form, if it is not a number or lies beyond the largest double.
bool parse_double(std::string_view token, double& value, const char*& why) {
    // 1. The form: [sign] digits [. digits] [exponent letter [sign] digits],
    //    with at least one digit in the mantissa. The exponent's value is
    //    kept, held at a bound far beyond any double's, to tell an overflow
    //    from an underflow in step 3.
    constexpr long long exponent_bound = 1'000'000'000'000'000;
    std::size_t k = 0;
    if (k < token.size() && (token[k] == '+' || token[k] == '-')) ++k;
    std::size_t integer_start = k;
    std::string_view integer_digits = token.substr(integer_start, skip_digits(token, k));
    std::string_view fraction_digits;
    if (k < token.size() && token[k] == '.') {
        ++k;
        std::size_t fraction_start = k;
        fraction_digits = token.substr(fraction_start, skip_digits(token, k));
    }
    if (integer_digits.empty() && fraction_digits.empty()) return false;
    std::size_t letter = std::string_view::npos;
    long long exponent = 0;
    if (k < token.size() && (token[k] == 'E' || token[k] == 'e' || token[k] == 'D' || token[k] == 'd')) {
        letter = k++;
        bool negative = k < token.size() && token[k] == '-';
        if (k < token.size() && (token[k] == '+' || token[k] == '-')) ++k;
        if (k == token.size() || !is_digit(token[k])) return false;
        for (; k < token.size() && is_digit(token[k]); ++k)
            if (exponent < exponent_bound) exponent = exponent * 10 + (token[k] - '0');
        if (negative) exponent = -exponent;
    }
    if (k != token.size()) return false;

    // 2. The converter takes neither a leading '+' nor the letter D: the one
    //    is passed over, the other read from a copy that has an e instead.
    const std::size_t skipped = token[0] == '+' ? 1 : 0;
    std::string_view number = token.substr(skipped);
    std::string with_e;
    if (letter != std::string_view::npos && (token[letter] == 'D' || token[letter] == 'd')) {
        with_e = number;
        with_e[letter - skipped] = 'e';
        number = with_e;
    }
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value,
                                        std::chars_format::general);

    // 3. Out of range: the order of the leading digit, exponent included,
    //    is 308 or more above the largest double and -324 or less below the
    //    smallest. Above is an error; below, the correctly rounded value is
    //    zero with the token's sign.
    if (error == std::errc::result_out_of_range) {
        if (mantissa_order(integer_digits, fraction_digits) + exponent > 0) {
            why = "out of range";
            return false;
        }
        value = token[0] == '-' ? -0.0 : 0.0;
        return true;
    }
    return error == std::errc() && end == number.data() + number.size();
}

// Reads the token as an int: [sign] digits.
bool parse_integer(std::string_view token, int& value, const char*& why) {
    std::size_t k = 0;
    if (k < token.size() && (token[k] == '+' || token[k] == '-')) ++k;
    if (skip_digits(token, k) == 0 || k != token.size()) return false;
    const char* first = token.data() + (token[0] == '+' ? 1 : 0);
    auto [end, error] = std::from_chars(first, token.data() + token.size(), value);
    if (error == std::errc::result_out_of_range) {
        why = "out of range";
        return false;
    }
    return error == std::errc() && end == token.data() + token.size();
}

namespace {

// The token as a double, or the end of the run naming it.
double to_double(const TextInput& in, std::string_view token, const ValueName& name) {
    double value = 0.0;
    const char* why = nullptr;
    if (!parse_double(token, value, why)) stop_found(in, "a number", name, found(token, why));
    return value;
}

double next_double(Read& read, const ValueName& name) {
    std::string_view token;
    if (!next_token(read, "a number", name, token)) stop_at_end(read.in, name);
    return to_double(read.in, token, name);
}

}  // namespace

std::string describe(const ValueName& name) {
    std::string text = name.what;
    if (name.j != 0)
        text += "(" + std::to_string(name.i) + "," + std::to_string(name.j) + ")";
    else if (name.i != 0)
        text += " " + std::to_string(name.i);
    return text;
}

std::size_t input_size_limit() {
    constexpr double default_megabytes = 256;
    const char* setting = std::getenv("SHEARSIM_MAX_INPUT_MB");
    double megabytes = default_megabytes;
    if (setting != nullptr && *setting != '\0') {
        const char* why = nullptr;
        if (!parse_double(setting, megabytes, why) || !(megabytes > 0) || megabytes > 1e12)
            throw RunStopped{status_input_error, std::string("SHEARSIM_MAX_INPUT_MB must be a positive number of "
                                                             "megabytes, found ") + quoted(setting)};
    }
    return static_cast<std::size_t>(megabytes * 1e6);
}

namespace {

[[noreturn]] void stop_too_large(const std::string& path, std::size_t max_bytes) {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%.6g MB", static_cast<double>(max_bytes) / 1e6);
    throw RunStopped{status_input_error, path + ": larger than " + limit +
                                             ", the limit of an input file (SHEARSIM_MAX_INPUT_MB sets it)"};
}

[[noreturn]] void stop_interrupted_reading(const std::string& path, int signal) {
    throw RunStopped{128 + signal, path + ": reading interrupted by " + std::string(signal_name(signal)),
                     StopCause::interrupted};
}

}  // namespace

std::string read_whole_file(const std::string& path, std::size_t max_bytes) {
    // 1. Open; a FIFO blocks here until a writer comes, or a signal.
    std::FILE* file = nullptr;
    while ((file = std::fopen(path.c_str(), "rb")) == nullptr && errno == EINTR) {
        if (const int signal = interrupt_requested()) stop_interrupted_reading(path, signal);
    }
    if (file == nullptr)
        throw RunStopped{status_input_error, path + ": cannot open for reading (" + std::strerror(errno) + ")"};

    // 2. Room for the whole file at once where its size is known, so that a
    //    long record is not copied as the text grows; a file known to be too
    //    large is refused before it is read.
    std::string text;
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        if (static_cast<std::uintmax_t>(status.st_size) > max_bytes) {
            std::fclose(file);
            stop_too_large(path, max_bytes);
        }
        text.reserve(static_cast<std::size_t>(status.st_size));
    }

    // 3. The bytes, up to the limit: a device or a pipe may not end.
    char chunk[65536];
    bool failed = false;
    int error = 0;
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got > max_bytes - std::min(max_bytes, text.size())) {
            std::fclose(file);
            stop_too_large(path, max_bytes);
        }
        text.append(chunk, got);
        if (got == sizeof chunk) continue;
        if (std::feof(file)) break;
        if (std::ferror(file)) {
            if (errno == EINTR) {
                if (const int signal = interrupt_requested()) {
                    std::fclose(file);
                    stop_interrupted_reading(path, signal);
                }
                std::clearerr(file);
                continue;
            }
            failed = true;
            error = errno;
            break;
        }
    }
    std::fclose(file);
    if (failed) throw RunStopped{status_input_error, path + ": cannot read (" + std::strerror(error) + ")"};
    return text;
}

void open_text_input(TextInput& in, const char* path, std::size_t max_bytes) {
    load_text_input(in, path, read_whole_file(path, max_bytes));
}

void load_text_input(TextInput& in, std::string name, std::string text) {
    // 1. A byte-order mark written by some editors is not part of the first line.
    const std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;

    // 2. Every line end becomes one line feed, in place (the text only
    //    shrinks): a run of CRs directly before a LF vanishes, any other CR
    //    ends a line of its own.
    std::size_t kept = 0;
    for (std::size_t k = start; k < text.size();) {
        if (text[k] != '\r') {
            text[kept++] = text[k++];
            continue;
        }
        const std::size_t after_run = text.find_first_not_of('\r', k);
        if (after_run != std::string::npos && text[after_run] == '\n') {
            k = after_run;
        } else {
            const std::size_t run_end = after_run == std::string::npos ? text.size() : after_run;
            for (; k < run_end; ++k) text[kept++] = '\n';
        }
    }
    text.resize(kept);

    in.name = std::move(name);
    in.text = std::move(text);
    in.pos = 0;
    in.line = 0;
}

void skip_line(TextInput& in, const ValueName& heading) {
    if (in.pos == in.text.size()) stop_at_end(in, heading);
    ++in.line;
    end_read(in);
}

int read_integer(TextInput& in, const ValueName& name) {
    Read read{in};
    std::string_view token;
    if (!next_token(read, "an integer", name, token)) stop_at_end(in, name);
    int value = 0;
    const char* why = nullptr;
    if (!parse_integer(token, value, why)) stop_found(in, "an integer", name, found(token, why));
    end_read(in);
    return value;
}

double read_double(TextInput& in, const ValueName& name) {
    Read read{in};
    double value = next_double(read, name);
    end_read(in);
    return value;
}

double read_positive_double(TextInput& in, const ValueName& name) {
    Read read{in};
    std::string_view token;
    if (!next_token(read, "a number", name, token)) stop_at_end(in, name);
    double value = to_double(in, token, name);
    if (!(value > 0.0) || !std::isfinite(value))
        stop_at_line(in, "the " + describe(name) + " must be positive, found " + quoted(token));
    end_read(in);
    return value;
}

void read_doubles(TextInput& in, double* values, int k, const char* what, int row_length, int* lines) {
    Read read{in};
    for (int m = 0; m < k; ++m) {
        ValueName name = row_length == 0 ? ValueName{what, m + 1}
                                         : ValueName{what, m / row_length + 1, m % row_length + 1};
        values[m] = next_double(read, name);
        if (lines != nullptr) lines[m] = in.line;
    }
    end_read(in);
}

bool read_double_or_end(TextInput& in, double& value, const ValueName& name) {
    Read read{in};
    std::string_view token;
    if (!next_token(read, "a number", name, token)) return false;
    value = to_double(in, token, name);
    end_read(in);
    return true;
}

void stop_at_line(const TextInput& in, std::string_view what) {
    throw RunStopped{status_input_error, in.name + ":" + std::to_string(in.line) + ": " + std::string(what)};
}

std::string_view last_value_token(const TextInput& in) {
    const std::string_view text = in.text;
    std::size_t start = std::min(in.value_end, text.size());
    while (start > 0 && !ends_token(text[start - 1])) --start;
    return text.substr(start, std::min(in.value_end, text.size()) - start);
}

std::string_view rest_of_value_line(const TextInput& in) {
    const std::string_view text = in.text;
    const std::size_t start = std::min(in.value_end, text.size());
    const std::size_t line_feed = text.find('\n', start);
    return text.substr(start, (line_feed == std::string_view::npos ? text.size() : line_feed) - start);
}

}  // namespace shearsim
