// The results file "output.csv" and its 15-character number fields.
#include "driver/results.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/shearsim.h"

namespace shearsim {

namespace {

// "00" to "99", two characters each.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void right_justify(const char* word, char* field) {
    const std::size_t length = std::strlen(word);
    std::memset(field, ' ', field_width - length);
    std::memcpy(field + field_width - length, word, length);
}

// The reason for a failed file operation, from the errno it left behind.
std::string reason(int error) {
    return error != 0 ? std::string(std::strerror(error)) : std::string("unknown error");
}

// Closes the file without further checks after a failure, drops the buffered
// lines and reports the failure.
[[noreturn]] void fail_write(ResultsFile& out, int error) {
    std::fclose(out.file);
    out.file = nullptr;
    out.buffer.reset();
    out.used = 0;
    throw RunStopped{status_input_error, out.path + ": write failed (" + reason(error) + ")"};
}

// Hands the buffered lines to the file.
void hand_to_file(ResultsFile& out) {
    if (out.used == 0) return;
    errno = 0;
    if (std::fwrite(out.buffer.get(), 1, out.used, out.file) != out.used) fail_write(out, errno);
    out.used = 0;
}

// 10^0 .. 10^22, every one exact in a double.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// a * 10^k rounded once, for |k| <= 22: a product with, or a quotient by, an
// exact power of ten is the correctly rounded value of the exact a * 10^k.
double times_power_of_ten(double a, int k) {
    return k >= 0 ? a * exact_powers_of_ten[k] : a / exact_powers_of_ten[-k];
}

// Appends one field and its comma at p; returns the position after the comma.
char* put_field(double value, char* p) {
    format_field(value, p);
    p[field_width] = ',';
    return p + field_width + 1;
}

}  // namespace

// The seven digits are the integer nearest to s = |value| * 10^k, with k
// chosen so that s lies in [1e6, 1e7). For 2^-53 <= |value| < 2^94 that k
// is within [-22, 22], so s is computed with one rounding and is off the
// exact product by at most half its ulp, 2^-30 (s < 2^24). When s's fraction
// is more than 1e-6 away from one half, the exact product lies on the same
// side of the half-way point and rounds to the same integer; ties of the
// exact value never get here. Everything else goes to the reference.
void format_field(double value, char* field) {
    // 1. Binary exponent e, |value| in [2^e, 2^(e+1)). The range check also
    //    sends zero, subnormals, infinities and NaN to the reference.
    const double a = std::fabs(value);
    const int e = static_cast<int>(std::bit_cast<std::uint64_t>(a) >> 52) - 1023;
    if (e < -53 || e > 93) {
        format_field_reference(value, field);
        return;
    }

    // 2. d = floor(e * log10(2)), so 10^d <= |value| < 10^(d+2): s comes out
    //    in [1e6, 1e8), and one step down of k brings it below 1e7. Since
    //    1e6 and 1e7 are doubles, s in [1e6, 1e7) means the exact product is
    //    in it too, or rounds to 1e6 from just below, where its seven digits
    //    round up to 1000000 all the same.
    const int d = (e * 78913) >> 18;
    int k = 6 - d;  // -21 .. 22
    double s = times_power_of_ten(a, k);
    if (s >= 1e7) s = times_power_of_ten(a, --k);
    if (s < 1e6 || s >= 1e7) {
        format_field_reference(value, field);
        return;
    }

    // 3. Round to the nearest integer unless s is near a half-way point.
    //    s - whole is exact.
    const auto whole = static_cast<std::uint32_t>(s);
    const double fraction = s - whole;
    if (std::fabs(fraction - 0.5) <= 1e-6) {
        format_field_reference(value, field);
        return;
    }
    std::uint32_t digits = whole + (fraction > 0.5 ? 1 : 0);

    // 4. |value| = 0.ddddddd * 10^(7 - k); rounding up to 1e7 carries into
    //    the exponent. The exponent lies within -15 .. 30: two digits.
    int exponent = 7 - k;
    if (digits == 10000000) {
        digits = 1000000;
        exponent += 1;
    }
    field[0] = ' ';
    field[1] = std::signbit(value) ? '-' : ' ';
    field[2] = '0';
    field[3] = '.';
    // The first digit, then three pairs: four independent divisions by
    // constants instead of a chain of seven.
    const std::uint32_t rest = digits % 1000000;
    field[4] = static_cast<char>('0' + digits / 1000000);
    std::memcpy(field + 5, digit_pairs + 2 * (rest / 10000), 2);
    std::memcpy(field + 7, digit_pairs + 2 * (rest / 100 % 100), 2);
    std::memcpy(field + 9, digit_pairs + 2 * (rest % 100), 2);
    field[11] = 'E';
    field[12] = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    field[13] = static_cast<char>('0' + magnitude / 10);
    field[14] = static_cast<char>('0' + magnitude % 10);
}

void format_field_reference(double value, char* field) {
    if (std::isnan(value)) {
        right_justify("NaN", field);
        return;
    }
    if (std::isinf(value)) {
        right_justify(value > 0 ? "Infinity" : "-Infinity", field);
        return;
    }

    // 1. Seven correctly rounded significant digits as [-]d.dddddde±XX[X].
    char sci[32];
    const char* end =
        std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 6).ptr;
    const char* p = sci;
    const bool negative = *p == '-';
    if (negative) ++p;

    // 2. Moving the point in front of the first digit raises the exponent by
    //    one; zero keeps exponent 0.
    int exponent = 0;
    for (const char* e = p + 10; e < end; ++e) exponent = exponent * 10 + (*e - '0');
    if (p[9] == '-') exponent = -exponent;
    if (p[0] != '0') exponent += 1;

    // 3. [blanks][-]0.ddddddd, always 11 characters.
    field[0] = ' ';
    field[1] = negative ? '-' : ' ';
    field[2] = '0';
    field[3] = '.';
    field[4] = p[0];
    std::memcpy(field + 5, p + 2, 6);

    // 4. E±dd, or ±ddd when the exponent needs three digits.
    const char sign = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 100) {
        field[11] = 'E';
        field[12] = sign;
    } else {
        field[11] = sign;
        field[12] = static_cast<char>('0' + magnitude / 100);
    }
    field[13] = static_cast<char>('0' + magnitude / 10 % 10);
    field[14] = static_cast<char>('0' + magnitude % 10);
}

void open_results(ResultsFile& out, const char* path) {
    out.path = path;
    out.used = 0;
    errno = 0;
    // Binary mode: every line ends in a bare line feed.
    out.file = std::fopen(path, "wb");
    if (out.file == nullptr) {
        throw RunStopped{status_input_error, out.path + ": cannot create (" + reason(errno) + ")"};
    }
    // Lines are buffered here; the stream passes them straight on.
    std::setvbuf(out.file, nullptr, _IONBF, 0);
    out.buffer = std::make_unique_for_overwrite<char[]>(results_buffer_size);
}

void open_results(ResultsFile& out, int fd, const std::string& name) {
    out.path = name;
    out.used = 0;
    errno = 0;
    out.file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (out.file == nullptr) {
        const int error = fd >= 0 ? errno : EBADF;
        if (fd >= 0) ::close(fd);
        throw RunStopped{status_input_error, out.path + ": cannot create (" + reason(error) + ")"};
    }
    std::setvbuf(out.file, nullptr, _IONBF, 0);
    out.buffer = std::make_unique_for_overwrite<char[]>(results_buffer_size);
}

char* reserve_bytes(ResultsFile& out, std::size_t length) {
    if (out.file == nullptr) {
        throw RunStopped{status_input_error, out.path + ": write failed (file not open)"};
    }
    if (results_buffer_size - out.used < length) hand_to_file(out);
    return out.buffer.get() + out.used;
}

void commit_bytes(ResultsFile& out, std::size_t length) { out.used += length; }

void write_results_line(ResultsFile& out, double time, int n, const double* ddx,
                        const double* dx, const double* x, const double* q, double ddx0) {
    const std::size_t line_length = (field_width + 1) * (1 + 4 * static_cast<std::size_t>(n)) + 1;
    char* p = reserve_bytes(out, line_length);
    p = put_field(time, p);
    for (int j = 1; j <= n; ++j) {
        p = put_field(ddx[j - 1] + ddx0, p);
        p = put_field(dx[j - 1], p);
        p = put_field(x[j - 1], p);
        p = put_field(q[j - 1], p);
    }
    *p = '\n';
    out.used += line_length;
}

void close_results(ResultsFile& out) {
    if (out.file == nullptr) return;
    hand_to_file(out);
    errno = 0;
    if (std::fflush(out.file) != 0) fail_write(out, errno);
    errno = 0;
    const int closed = std::fclose(out.file);
    const int error = errno;
    out.file = nullptr;
    out.buffer.reset();
    if (closed != 0) {
        throw RunStopped{status_input_error, out.path + ": write failed (" + reason(error) + ")"};
    }
}

}  // namespace shearsim
