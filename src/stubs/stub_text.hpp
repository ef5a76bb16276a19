// The text of a type stub: record classes, enumeration aliases and document
// classes, filled into the hand-written parts of the module.
#pragma once

#include <string>
#include <string_view>

#include "stubs/stub_model.hpp"

namespace ombrix::stubs {

// `module` holds the lines "@DOCUMENTS@", "@ENUMERATIONS@" and "@RECORDS@";
// `document` is one document class with "@NAME@" for its name and a line
// "@FIELDS@" for the root's fields.
std::string stub_module(const StubModel& model, std::string_view module, std::string_view document);

}  // namespace ombrix::stubs
