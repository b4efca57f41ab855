#include "driver/text_input.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/shearsim.h"

namespace shearsim {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool ends_token(char c) { return is_blank(c) || c == ',' || c == '\n'; }

bool at_line_start(const TextInput& in) { return in.pos == 0 || in.text[in.pos - 1] == '\n'; }

// A token as the messages show it: quoted, control characters as '?', cut
// after 40 characters.
std::string quoted(std::string_view token) {
    constexpr std::size_t shown = 40;
    std::string text = "\"";
    for (std::size_t k = 0; k < token.size() && k < shown; ++k) {
        unsigned char c = static_cast<unsigned char>(token[k]);
        text += (c < 0x20 || c == 0x7f) ? '?' : token[k];
    }
    text += token.size() > shown ? "...\"" : "\"";
    return text;
}

// What a message says was found instead of a value.
std::string found(std::string_view token, const char* why) {
    return quoted(token) + (why ? std::string(" (") + why + ")" : "");
}

[[noreturn]] void stop_at_end(const TextInput& in, const ValueName& name) {
    throw RunStopped{status_input_error, in.name + ": ended at line " + std::to_string(in.line) +
                                             " while reading " + describe(name)};
}

[[noreturn]] void stop_found(const TextInput& in, const char* expected, const ValueName& name,
                             const std::string& instead) {
    stop_at_line(in, std::string("expected ") + expected + " (" + describe(name) + "), found " + instead);
}

// Moves the reads to the start of the line after the current one.
void end_read(TextInput& in) {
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

// Reads the token as a double, correctly rounded. Returns false, naming the
// reason in `why` when there is one beyond the form, if it is not a number.
bool parse_double(std::string_view token, double& value, const char*& why) {
    // 1. The form: [sign] digits [. digits] [exponent letter [sign] digits],
    //    with at least one digit in the mantissa.
    std::size_t k = 0;
    if (k < token.size() && (token[k] == '+' || token[k] == '-')) ++k;
    std::size_t mantissa_digits = skip_digits(token, k);
    if (k < token.size() && token[k] == '.') {
        ++k;
        mantissa_digits += skip_digits(token, k);
    }
    if (mantissa_digits == 0) return false;
    if (k < token.size() && (token[k] == 'E' || token[k] == 'e' || token[k] == 'D' || token[k] == 'd')) {
        ++k;
        if (k < token.size() && (token[k] == '+' || token[k] == '-')) ++k;
        if (skip_digits(token, k) == 0) return false;
    }
    if (k != token.size()) return false;

    // 2. The converter takes neither a leading '+' nor the letter D.
    char buffer[256];
    std::size_t length = 0;
    for (std::size_t m = token[0] == '+' ? 1 : 0; m < token.size(); ++m) {
        if (length == sizeof buffer) {
            why = "too long";
            return false;
        }
        buffer[length++] = (token[m] == 'D' || token[m] == 'd') ? 'e' : token[m];
    }
    auto [end, error] = std::from_chars(buffer, buffer + length, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        why = "out of range";
        return false;
    }
    return error == std::errc() && end == buffer + length;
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

void open_text_input(TextInput& in, const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        throw RunStopped{status_input_error,
                         std::string(path) + ": cannot open for reading (" + std::strerror(errno) + ")"};
    in.name = path;
    in.text.clear();
    in.pos = 0;
    in.line = 0;

    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) in.text.append(chunk, got);
    bool failed = std::ferror(file) != 0;
    int error = errno;
    std::fclose(file);
    if (failed)
        throw RunStopped{status_input_error, std::string(path) + ": cannot read (" + std::strerror(error) + ")"};

    // A byte-order mark written by some editors is not part of the first line.
    if (in.text.starts_with("\xEF\xBB\xBF")) in.text.erase(0, 3);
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

void read_doubles(TextInput& in, double* values, int k, const char* what, int row_length) {
    Read read{in};
    for (int m = 0; m < k; ++m) {
        ValueName name = row_length == 0 ? ValueName{what, m + 1}
                                         : ValueName{what, m / row_length + 1, m % row_length + 1};
        values[m] = next_double(read, name);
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

}  // namespace shearsim
