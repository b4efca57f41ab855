/*
 * Loads a CSV table through Python's own csv and numpy modules. The whole file is first held as
 * lists of strings; one pass over them settles each column's dtype, a second converts the fields,
 * and numpy then builds the structured array. pandas is imported only when a DataFrame is asked
 * for, so plain arrays work without it. The functions handle Python objects throughout, so the
 * caller must hold the GIL.
 */
#include "python/tables.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace py = pybind11;

namespace shearsim {

py::module_ import_pandas(const std::string& what) {
    try {
        return py::module_::import("pandas");
    } catch (py::error_already_set& error) {
        // An installed pandas that fails with some other kind of error keeps that error, since
        // advice to install it would mislead.
        if (!error.matches(PyExc_ImportError)) throw;
        // Sets the new ImportError as Python's pending error with the first one as its cause; the
        // throw below picks that pending error up and carries it through C++.
        py::raise_from(error, PyExc_ImportError,
                       (what + " needs pandas, which is not installed: apt-get install python3-pandas (Debian), "
                               "or pip install pandas")
                           .c_str());
        throw py::error_already_set();
    }
}

namespace {

enum class ColumnKind { text, integer, number };

// The match is exact and case-sensitive. A text column missing from the first set counts as a
// number, and float() then raises on its words.
ColumnKind kind_by_name(const std::string& name) {
    static const std::set<std::string> text = {"deck", "record", "measure", "outcome", "collapse_reason", "edp"};
    static const std::set<std::string> integer = {"status", "collapse", "runs",  "records",
                                                  "collapsed", "censored", "count", "collapses"};
    if (text.count(name) != 0) return ColumnKind::text;
    if (integer.count(name) != 0) return ColumnKind::integer;
    return ColumnKind::number;
}

}  // namespace

py::object read_table(const std::string& path, bool frame) {
    // 1. The rows, as Python's csv module reads the quoted fields the
    //    campaign writes (names that are not UTF-8 kept as surrogates).
    py::object file = py::module_::import("io").attr("open")(path, "r", py::arg("newline") = "",
                                                               py::arg("encoding") = "utf-8",
                                                               py::arg("errors") = "surrogateescape");
    // Drains the reader into a list before the file is closed, because csv reads lazily.
    py::list rows = py::list(py::module_::import("csv").attr("reader")(file));
    file.attr("close")();
    // A file without any row raises IndexError here, so the subtraction below cannot wrap.
    const py::list header = rows[0];
    const std::size_t count = rows.size() - 1;
    const std::size_t columns = header.size();
    auto field = [&](std::size_t r, std::size_t c) -> py::object {
        // Rows shorter than the header are padded with empty strings, and fields beyond the header
        // are ignored.
        const py::list row = rows[r + 1];
        return c < row.size() ? py::object(row[c]) : py::object(py::str(""));
    };

    // 2. Each column's type: by its name, an integer column with an empty
    //    field becoming a number column.
    py::list dtype;
    std::vector<ColumnKind> kinds(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        kinds[c] = kind_by_name(header[c].cast<std::string>());
        std::size_t longest = 1;
        for (std::size_t r = 0; r < count; ++r) {
            const std::size_t length = py::len(field(r, c));
            // No value has been converted yet, so the change covers earlier rows too: 1, empty, 0
            // becomes 1.0, NaN, 0.0.
            if (kinds[c] == ColumnKind::integer && length == 0) kinds[c] = ColumnKind::number;
            longest = std::max(longest, length);
        }
        // The text width is the longest field in characters, at least 1, so numpy truncates
        // nothing: "record" gives U6.
        const std::string format = kinds[c] == ColumnKind::text      ? "U" + std::to_string(longest)
                                   : kinds[c] == ColumnKind::integer ? std::string("i8")
                                                                     : std::string("f8");
        dtype.append(py::make_tuple(header[c], format));
    }

    // 3. The rows as tuples of typed values.
    py::list values;
    const py::object to_float = py::module_::import("builtins").attr("float");
    const py::object to_int = py::module_::import("builtins").attr("int");
    for (std::size_t r = 0; r < count; ++r) {
        // numpy takes a tuple as one structured element; a list would be read as another
        // dimension.
        py::tuple row(columns);
        for (std::size_t c = 0; c < columns; ++c) {
            py::object text = field(r, c);
            if (kinds[c] == ColumnKind::text)
                row[c] = text;
            else if (kinds[c] == ColumnKind::integer)
                row[c] = to_int(text);
            else
                row[c] = py::len(text) == 0 ? py::float_(NAN) : to_float(text);
        }
        values.append(row);
    }
    // With no data rows this gives an array of length zero that still has its named fields.
    py::object array = py::module_::import("numpy").attr("array")(values, py::arg("dtype") = dtype);
    if (!frame) return array;
    return import_pandas("a table as a DataFrame").attr("DataFrame")(array);
}

}  // namespace shearsim
