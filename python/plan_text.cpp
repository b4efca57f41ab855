/*
 * Turns a Python dict into TOML text by walking it recursively. plan_toml writes one key = value
 * line per top-level entry, and toml_value picks the form of each value from its Python type,
 * calling itself for the items of a sequence and toml_inline_table for a nested dict, which calls
 * toml_value in turn. The key travels along so that an error deep inside a list can name the entry
 * it belongs to. Python objects are touched throughout, so the caller must hold the interpreter's
 * lock.
 */
#include "python/plan_text.h"

#include <cstdio>

namespace py = pybind11;

namespace shearsim {

namespace {

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string toml_string(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        // char may be signed, and a UTF-8 byte such as 0xC3 would then compare below 0x20; as the
        // unsigned number 195 it passes both tests and is copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string toml_value(py::handle value, const std::string& key);

std::string toml_inline_table(const py::dict& table, const std::string& key) {
    std::string text = "{ ";
    bool first = true;
    for (auto [name, item] : table) {
        if (!py::isinstance<py::str>(name))
            throw py::type_error("the plan's keys must be strings, found " + py::repr(name).cast<std::string>() +
                                 " in '" + key + "'");
        const std::string name_text = name.cast<std::string>();
        text += (first ? "" : ", ") + toml_string(name_text) + " = " + toml_value(item, name_text);
        first = false;
    }
    return text + (first ? "}" : " }");
}

std::string toml_value(py::handle value, const std::string& key) {
    const py::module_ os = py::module_::import("os");
    // The order of the tests matters. bool is a subclass of int in Python and must come first, or
    // True would be written by the integer branch. str, dict and bytes are iterable and must be
    // dealt with before the array branch, or a text would be split into its characters.
    if (py::isinstance<py::bool_>(value)) return value.cast<bool>() ? "true" : "false";
    if (py::isinstance<py::str>(value)) return toml_string(value.cast<std::string>());
    if (py::isinstance(value, os.attr("PathLike"))) return toml_string(os.attr("fspath")(value).cast<std::string>());
    if (py::isinstance<py::dict>(value)) return toml_inline_table(value.cast<py::dict>(), key);
    if (py::isinstance<py::int_>(value)) return py::str(value).cast<std::string>();
    if (py::isinstance<py::float_>(value))
        return py::repr(py::float_(py::reinterpret_borrow<py::object>(value))).cast<std::string>();
    if (py::isinstance<py::bytes>(value)) throw py::type_error("'" + key + "' must be text, not bytes");
    if (py::isinstance<py::iterable>(value)) {
        std::string text = "[";
        bool first = true;
        for (py::handle item : py::iter(value)) {
            text += (first ? "" : ", ") + toml_value(item, key);
            first = false;
        }
        return text + "]";
    }
    // numpy's integers have __index__, its other numbers __float__.
    if (py::hasattr(value, "__index__"))
        return py::str(py::module_::import("operator").attr("index")(value)).cast<std::string>();
    if (py::hasattr(value, "__float__"))
        return py::repr(py::float_(py::reinterpret_borrow<py::object>(value))).cast<std::string>();
    throw py::type_error("'" + key + "' cannot be " + py::repr(value).cast<std::string>() +
                         ": a plan holds strings, paths, numbers, booleans, lists and dicts");
}

}  // namespace

std::string plan_toml(const py::dict& plan) {
    std::string text;
    for (auto [name, value] : plan) {
        if (!py::isinstance<py::str>(name))
            throw py::type_error("the plan's keys must be strings, found " + py::repr(name).cast<std::string>());
        const std::string key = name.cast<std::string>();
        text += toml_string(key) + " = " + toml_value(value, key) + "\n";
    }
    return text;
}

}  // namespace shearsim
