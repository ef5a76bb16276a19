/*
 * Supplies the package manager list that the record description falls back on, and holds the
 * explicit instantiation of the configuration's record table.
 */
#include "models/ort/analyzer_configuration.hpp"

#include "describe/record_table.hpp"

namespace ombrix::models::ort {

// Builds a new vector on each call, so a caller may change what it gets without affecting later
// defaults.
std::vector<Text> default_enabled_package_managers() {
    return {
        "Bazel",     "Bower",    "Bundler", "Cargo",     "Carthage",
        "CocoaPods", "Composer", "Conan",   "GoMod",     "GradleInspector",
        "Maven",     "NPM",      "NuGet",   "PIP",       "Pipenv",
        "PNPM",      "Poetry",   "Pub",     "SBT",       "SpdxDocumentFile",
        "Stack",     "SwiftPM",  "Tycho",   "Unmanaged", "Yarn",
        "Yarn2",
    };
}

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::AnalyzerConfiguration>();

}  // namespace ombrix::describe
