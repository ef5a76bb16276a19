// A reading error: its message, and where it happened when that is known.
#pragma once

#include <optional>
#include <string>

#include "yaml/tape.hpp"

namespace ombrix::read {

struct ReadError {
    std::string message;
    std::string path;  // empty when the error has no path
    std::optional<yaml::Mark> mark;
    // Raised by a value that has no place of its own: the record holding
    // the value gives its own path and the start of its mapping.
    bool placed_by_holder = false;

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
};

}  // namespace ombrix::read
