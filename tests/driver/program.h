// End-to-end helpers: a temporary working directory, the program run in it
// on real files, and decks written from a few numbers.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace shearsim::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// What one run of a program left behind.
struct Outcome {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
    std::string csv;  // "output.csv", empty when absent
    bool csv_exists = false;
};

// A fresh directory under the system's temporary folder, removed at the end.
class WorkDir {
public:
    WorkDir() {
        std::random_device seed;
        dir_ = fs::temp_directory_path() / ("shearsim-test-" + std::to_string(seed()) + "-" +
                                            std::to_string(seed()));
        fs::create_directories(dir_);
    }
    ~WorkDir() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const fs::path& path() const { return dir_; }
    void write(const std::string& name, const std::string& text) const { write_file(dir_ / name, text); }
    std::string read(const std::string& name) const { return read_file(dir_ / name); }

    // Runs `program` in this directory with `arguments` (as a shell would
    // split them; none by default).
    Outcome run(const std::string& program, const std::string& arguments = "") const {
        const std::string command = "cd '" + dir_.string() + "' && '" + program + "' " + arguments +
                                    " >stdout.txt 2>stderr.txt </dev/null";
        Outcome outcome;
        const int raw = std::system(command.c_str());
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        outcome.out = read("stdout.txt");
        outcome.err = read("stderr.txt");
        fs::remove(dir_ / "stdout.txt");
        fs::remove(dir_ / "stderr.txt");
        outcome.csv_exists = fs::exists(dir_ / "output.csv");
        if (fs::is_regular_file(fs::symlink_status(dir_ / "output.csv"))) outcome.csv = read("output.csv");
        return outcome;
    }

private:
    fs::path dir_;
};

// The three elements of one story, as the deck gives them.
struct StoryElements {
    int bilin_flag = 0;
    double bilin_k1 = 0, bilin_k2 = 0, bilin_dy = 0;
    int slip_flag = 0;
    double slip_k1 = 0, slip_k2 = 0, slip_dy = 0;
    int dtri_flag = 0;
    double dtri_k1 = 0, dtri_k2 = 0, dtri_k3 = 0, dtri_dc = 0, dtri_dy = 0;
};

inline StoryElements bilinear_story(double k1, double k2, double dy) {
    StoryElements s;
    s.bilin_flag = 1;
    s.bilin_k1 = k1;
    s.bilin_k2 = k2;
    s.bilin_dy = dy;
    return s;
}

// Shortest text that reads back to the same double.
inline std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// A deck with the given masses, damping (a ratio when damping_matrix is
// empty, else the full matrix row by row) and stories.
inline std::string deck_text(const std::vector<double>& masses, double h,
                             const std::vector<double>& damping_matrix,
                             const std::vector<StoryElements>& stories) {
    std::string t = "test deck\n" + std::to_string(masses.size()) + "\nmasses\n";
    for (double m : masses) t += number(m) + " ";
    t += "\ndamping\n";
    if (damping_matrix.empty()) {
        t += "0\n" + number(h) + "\n";
    } else {
        t += "1\n";
        for (double c : damping_matrix) t += number(c) + "\n";
    }
    for (const StoryElements& s : stories) {
        t += "bilinear\n" + std::to_string(s.bilin_flag) + "\n" + number(s.bilin_k1) + "\n" +
             number(s.bilin_k2) + "\n" + number(s.bilin_dy) + "\n";
        t += "slip\n" + std::to_string(s.slip_flag) + "\n" + number(s.slip_k1) + "\n" +
             number(s.slip_k2) + "\n" + number(s.slip_dy) + "\n";
        t += "trilinear\n" + std::to_string(s.dtri_flag) + "\n" + number(s.dtri_k1) + "\n" +
             number(s.dtri_k2) + "\n" + number(s.dtri_k3) + "\n" + number(s.dtri_dc) + "\n" +
             number(s.dtri_dy) + "\n";
    }
    return t;
}

inline std::string record_text(double interval, const std::vector<double>& values) {
    std::string t = number(interval) + "\n";
    for (double v : values) t += number(v) + "\n";
    return t;
}

// One story of mass m, linear stiffness k and damping c under the
// linear-acceleration method in its textbook incremental form, with the
// program's beta: the yardstick the method's own lines are held to.
struct TextbookSdof {
    double m, k, c, dt;
    double b = 0.16667, g = 0.5;
    double u = 0, v = 0, a = 0, ground = 0, shear = 0;

    // One step under the ground-acceleration increment dground (m/s^2).
    void step(double dground) {
        const double khat = k + g / (b * dt) * c + m / (b * dt * dt);
        const double dp = -m * dground + (m / (b * dt) + g / b * c) * v +
                          (m / (2 * b) + dt * (g / (2 * b) - 1) * c) * a;
        const double du = dp / khat;
        const double dv = g / (b * dt) * du - g / b * v + dt * (1 - g / (2 * b)) * a;
        const double da = du / (b * dt * dt) - v / (b * dt) - a / (2 * b);
        u += du, v += dv, a += da, ground += dground, shear += k * du;
    }
};

// The numbers of one results line, the empty column after the last comma left out.
inline std::vector<double> parse_line(const std::string& line) {
    std::vector<double> values;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) {
        if (field.find_first_not_of(' ') == std::string::npos) continue;
        // A three-digit exponent stands without its E: 0.1234568+100.
        const auto mark = field.find_last_of("+-");
        if (mark != std::string::npos && mark > 0 && field[mark - 1] != 'E' && field[mark - 1] != 'e' &&
            field[mark - 1] != ' ')
            field.insert(mark, "E");
        values.push_back(std::strtod(field.c_str(), nullptr));
    }
    return values;
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace shearsim::testing
