// A reading error: its message, and where it happened when that is known.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "yaml/tape.hpp"

namespace ombrix::read {

struct ReadError {
    std::string message;
    std::string path;  // empty when the error has no path
    std::optional<yaml::Mark> mark;
    // Raised by a value that has no place of its own: the record holding
    // the value gives its own path and the start of its mapping.
    bool placed_by_holder = false;
    // The position the message itself holds (a syntax error's): not added
    // to the text again, but reported as data.
    std::optional<yaml::Mark> mark_in_message = std::nullopt;

    // "path: message at line L column C", with the path left out at the root
    // and the position left out when unknown or at the very start.
    std::string text() const {
        std::string out;
        if (!path.empty() && path != ".") {
            out += path;
            out += ": ";
        }
        out += message;
        if (mark && (mark->line != 0 || mark->column != 0)) {
            out += " at line " + std::to_string(mark->line + 1) + " column " +
                   std::to_string(mark->column + 1);
        }
        return out;
    }

    // Where the error is, whether or not the text says it.
    std::optional<yaml::Mark> where() const { return mark ? mark : mark_in_message; }
};

// A failed load as its caller reports it: the one-line message, and as data
// the document path ("" at the root or when there is none), the position
// when it is known, and for a file that could not be read the operating
// system's error number.
struct LoadError {
    std::string message;
    std::string path;
    std::optional<yaml::Mark> mark;
    int os_error = 0;

    // An error that says nothing but its text.
    static LoadError text_only(std::string message) { return {std::move(message), {}, {}, 0}; }

    static LoadError from(const ReadError& error) {
        return {error.text(), error.path == "." ? std::string() : error.path, error.where(), 0};
    }
};

}  // namespace ombrix::read
