#include "model/deck.h"

#include <string>
#include <string_view>

#include "common/number_text.h"

namespace shearsim {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }

// "1", "-12": digits with an optional sign, the whole part of a number
// written with a decimal comma.
bool whole_number(std::string_view token) {
    if (!token.empty() && (token.front() == '+' || token.front() == '-')) token.remove_prefix(1);
    if (token.empty()) return false;
    for (char c : token)
        if (!is_digit(c)) return false;
    return true;
}

// The digits of a decimal comma at the start of `rest`: "05" of ",05 x".
std::string_view comma_decimals(std::string_view rest) {
    if (rest.size() < 2 || rest[0] != ',' || !is_digit(rest[1])) return {};
    std::size_t end = 1;
    while (end < rest.size() && is_digit(rest[end])) ++end;
    return rest.substr(1, end - 1);
}

// Whether a line holds a number written with a decimal comma: digits, a
// comma, digits.
bool holds_decimal_comma(std::string_view line) {
    for (std::size_t k = 1; k + 1 < line.size(); ++k)
        if (line[k] == ',' && is_digit(line[k - 1]) && is_digit(line[k + 1])) return true;
    return false;
}

// The line `number` (counted from 1) of the text.
std::string_view line_of_text(const TextInput& in, int number) {
    const std::string_view text = in.text;
    std::size_t start = 0;
    for (int line = 1; line < number && start < text.size(); ++line) {
        const std::size_t line_feed = text.find('\n', start);
        start = line_feed == std::string_view::npos ? text.size() : line_feed + 1;
    }
    const std::size_t line_feed = text.find('\n', start);
    return text.substr(start, (line_feed == std::string_view::npos ? text.size() : line_feed) - start);
}

// After a read whose last value is `name`: a warning when its line goes on
// with a further number, which the read passes over. A number read as a
// double and cut at a comma most likely had a decimal comma.
enum class ValueKind { integer, number };

void check_rest_of_line(const TextInput& in, const ValueName& name, DeckChecks* checks,
                        ValueKind kind = ValueKind::number) {
    if (checks == nullptr) return;
    const std::string_view token = last_value_token(in);
    const std::string_view rest = rest_of_value_line(in);
    std::size_t start = 0;
    while (start < rest.size() && is_separator(rest[start])) ++start;
    std::size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    double ignored = 0;
    const char* why = nullptr;
    if (end == start || !parse_double(rest.substr(start, end - start), ignored, why)) return;

    std::string text = in.name + ":" + std::to_string(in.line) + ": the " + describe(name) + " is read as " +
                       quoted(token) + " and the rest of the line, " + quoted(rest) + ", is passed over";
    const std::string_view decimals = comma_decimals(rest);
    if (kind == ValueKind::number && whole_number(token) && !decimals.empty() &&
        token.size() + decimals.size() <= 40)
        text += "; a decimal comma is the likely cause: the deck separates values at commas, so write " +
                std::string(token) + "." + std::string(decimals);
    else
        text += ": a read takes only the values it needs, and the rest of its last line is a comment";
    checks->warnings.push_back(text);
}

[[noreturn]] void refuse(const TextInput& in, int line, const std::string& what) {
    throw RunStopped{status_input_error, in.name + ":" + std::to_string(line) + ": " + what};
}

// The flag of an element: 0 (none) or 1 (an element) when checked.
int read_flag(TextInput& in, const ValueName& name, DeckChecks* checks) {
    const int flag = read_integer(in, name);
    if (checks != nullptr && flag != 0 && flag != 1)
        refuse(in, in.line, "the " + describe(name) + " must be 0 (no element) or 1 (an element), found " +
                                std::to_string(flag));
    check_rest_of_line(in, name, checks, ValueKind::integer);
    return flag;
}

// The initial stiffness of an element: not negative when it is switched on
// and checked.
double read_k1(TextInput& in, const ValueName& name, int flag, DeckChecks* checks) {
    const double k1 = read_double(in, name);
    if (checks != nullptr && flag == 1 && k1 < 0)
        refuse(in, in.line, "the " + describe(name) + " must not be negative, found " + quoted(last_value_token(in)) +
                                ": a stiffness is positive, or 0 for none");
    check_rest_of_line(in, name, checks);
    return k1;
}

double read_value(TextInput& in, const ValueName& name, DeckChecks* checks) {
    const double value = read_double(in, name);
    check_rest_of_line(in, name, checks);
    return value;
}

// The seventeen lines of story j: three element blocks, each a heading line
// and then one value per read.
void read_story(TextInput& in, Elements& el, int j, DeckChecks* checks) {
    const int s = j - 1;
    BilinearBlock& cbilin = el.cbilin;
    SlipBlock& cslip = el.cslip;
    TrilinearBlock& cdtri = el.cdtri;

    skip_line(in, {"bilinear heading of story", j});
    cbilin.flag[s] = read_flag(in, {"bilinear flag of story", j}, checks);
    cbilin.k1[s] = read_k1(in, {"bilinear k1 of story", j}, cbilin.flag[s], checks);
    cbilin.k2[s] = read_value(in, {"bilinear k2 of story", j}, checks);
    cbilin.dy[s] = read_value(in, {"bilinear dy of story", j}, checks);

    skip_line(in, {"slip heading of story", j});
    cslip.flag[s] = read_flag(in, {"slip flag of story", j}, checks);
    cslip.k1[s] = read_k1(in, {"slip k1 of story", j}, cslip.flag[s], checks);
    cslip.k2[s] = read_value(in, {"slip k2 of story", j}, checks);
    cslip.dy[s] = read_value(in, {"slip dy of story", j}, checks);
    cslip.dmax[s] = cslip.dy[s];
    cslip.dmin[s] = -cslip.dy[s];

    skip_line(in, {"trilinear heading of story", j});
    cdtri.flag[s] = read_flag(in, {"trilinear flag of story", j}, checks);
    cdtri.k1[s] = read_k1(in, {"trilinear k1 of story", j}, cdtri.flag[s], checks);
    cdtri.k2[s] = read_value(in, {"trilinear k2 of story", j}, checks);
    cdtri.k3[s] = read_value(in, {"trilinear k3 of story", j}, checks);
    cdtri.dc[s] = read_value(in, {"trilinear dc of story", j}, checks);
    cdtri.dy[s] = read_value(in, {"trilinear dy of story", j}, checks);
    cdtri.dmax[s] = cdtri.dy[s];
    cdtri.dmin[s] = -cdtri.dy[s];
}

}  // namespace

void read_deck(TextInput& in, Deck& deck, Elements& el, DeckChecks* checks) {
    // 1. Title and number of stories; every array below holds nmax stories.
    skip_line(in, {"title line"});
    deck.n = read_integer(in, {"number of stories n"});
    const int n = deck.n;
    if (n < 1 || n > nmax)
        stop_at_line(in, "number of stories " + std::to_string(n) + " is outside 1 to " + std::to_string(nmax));
    check_rest_of_line(in, {"number of stories n"}, checks, ValueKind::integer);

    // 2. Story masses, story 1 first, onto the diagonal of xm. Checked, each
    //    must be positive: a mass of 0 most often comes from a decimal comma
    //    (60,0 reads as 60 and 0).
    skip_line(in, {"masses heading"});
    double masses[nmax];
    int mass_lines[nmax];
    read_doubles(in, masses, n, "mass of story", 0, mass_lines);
    for (int j = 1; j <= n && checks != nullptr; ++j) {
        if (masses[j - 1] > 0) continue;
        const int line = mass_lines[j - 1];
        std::string what = "the mass of story " + std::to_string(j) + " must be positive, found " +
                           number_text(masses[j - 1]);
        if (holds_decimal_comma(line_of_text(in, line)))
            what += "; a decimal comma is the likely cause: the deck separates values at commas, so 60,0 reads "
                    "as the two masses 60 and 0 (write 60.0)";
        refuse(in, line, what);
    }
    for (int j = 1; j <= n; ++j) deck.xm[idx(j, j, nmax)] = masses[j - 1];
    check_rest_of_line(in, {"mass of story", n}, checks);

    // 3. Damping: a ratio for idamp 0, else the whole matrix row by row.
    skip_line(in, {"damping heading"});
    deck.idamp = read_integer(in, {"damping switch idamp"});
    check_rest_of_line(in, {"damping switch idamp"}, checks, ValueKind::integer);
    if (deck.idamp == 0) {
        deck.h = read_value(in, {"damping ratio h"}, checks);
    } else {
        double rows[nmax * nmax];
        read_doubles(in, rows, n * n, "damping matrix xc", n);
        check_rest_of_line(in, {"damping matrix xc", n, n}, checks);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) deck.xc[idx(i, j, nmax)] = rows[(i - 1) * n + (j - 1)];
    }

    // 4. The element parameters of every story.
    for (int j = 1; j <= n; ++j) read_story(in, el, j, checks);
}

}  // namespace shearsim
