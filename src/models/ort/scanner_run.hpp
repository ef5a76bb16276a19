// The scanner's run: the provenances resolved per package, the scan
// results per provenance, issues and scanners per package, file lists.
#pragma once

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "describe/record.hpp"
#include "describe/upgrade.hpp"
#include "models/ort/base_run.hpp"
#include "models/ort/file_list.hpp"
#include "models/ort/identifier.hpp"
#include "models/ort/issue.hpp"
#include "models/ort/license_finding.hpp"
#include "models/ort/provenance.hpp"
#include "models/ort/scanner_configuration.hpp"

namespace ombrix::models::ort {

using describe::Map;
using describe::Set;
using describe::Text;

// Names the scanner that produced a result. It is part of what identifies a `ScanResult`, so a
// change in how it compares changes which results count as the same.
struct ScannerDetails {
    Text name;
    Text version;
    Text configuration;  // opaque text
};

struct ScanSummary {
    Text start_time;  // as written, any scalar
    // Kept as text like `start_time`; nothing here parses the two or checks that the end comes
    // after the start.
    Text end_time;
    Set<LicenseFinding> licenses;
    Set<CopyrightFinding> copyrights;
    Set<SnippetFinding> snippets;
    // A vector where the findings above are sets: issues keep their order and may repeat.
    std::vector<Issue> issues;
};

// Told apart by provenance and scanner: the results of two scanners over
// one source are both kept.
struct ScanResult {
    Provenance provenance;
    ScannerDetails scanner;
    ScanSummary summary;
    // Does not take part in the identity declared below, and neither does `summary`.
    Map<Text, Text> additional_data;
};

struct ScannerRun {
    // Not a nested key of the document: the description merges its fields into the run's own
    // level.
    BaseRun base;
    ScannerConfiguration config;
    Set<ProvenanceResolutionResult> provenances;
    std::optional<Set<ScanResult>> scan_results;  // absent differs from empty
    // Keyed by package and `defaulted`, so a run with no issues may leave the key out, whereas
    // `scanners` has to be present.
    Map<Identifier, std::vector<Issue>> issues;
    Map<Identifier, Set<Text>> scanners;
    Set<FileList> files;
};

// The scan results of the runs of late 2022 to mid 2023, a mapping from
// each package's identifier to its results, read into the run: the results
// into its set, each package's provenance (that of its first result) and
// scanners beside them, no file lists.
bool read_scan_results_by_package(read::Reader& reader, std::size_t value, const read::Path& path,
                                  void* run);

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Describe<models::ort::ScannerDetails> {
    using T = models::ort::ScannerDetails;
    static constexpr std::string_view name = "ScannerDetails";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("name", &T::name, required),
        field("version", &T::version, required),
        field("configuration", &T::configuration, required),
    };
};

template <>
struct Describe<models::ort::ScanSummary> {
    using T = models::ort::ScanSummary;
    static constexpr std::string_view name = "ScanSummary";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("start_time", &T::start_time, required),
        field("end_time", &T::end_time, required),
        field("licenses", &T::licenses, defaulted),
        field("copyrights", &T::copyrights, defaulted),
        field("snippets", &T::snippets, defaulted),
        field("issues", &T::issues, defaulted),
    };
    static constexpr auto upgrades = std::tuple{
        dropped_value("package_verification_code", "scan-results-by-package"),
    };
};

template <>
struct Describe<models::ort::ScanResult> {
    using T = models::ort::ScanResult;
    static constexpr std::string_view name = "ScanResult";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("provenance", &T::provenance, required),
        field("scanner", &T::scanner, required),
        field("summary", &T::summary, required),
        field("additional_data", &T::additional_data, defaulted),
    };
    // Two results with the same provenance and scanner count as the same element of
    // `scan_results`, even if their summaries differ. A different scanner over the same provenance
    // makes a second element.
    static constexpr auto identity = identity_parts(&T::provenance, &T::scanner);
};

template <>
struct Describe<models::ort::ScannerRun> {
    using T = models::ort::ScannerRun;
    static constexpr std::string_view name = "ScannerRun";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    static constexpr auto merged = &T::base;
    static constexpr auto fields = std::tuple{
        field("config", &T::config, required),
        field("provenances", &T::provenances, required),
        field("scan_results", &T::scan_results, optional),
        field("issues", &T::issues, defaulted),
        field("scanners", &T::scanners, required),
        field("files", &T::files, required),
    };
    static constexpr auto upgrades = std::tuple{
        reshaped_key("scan_results", {"provenances", "scanners", "files"},
                     &models::ort::read_scan_results_by_package, "scan-results-by-package"),
    };
};

// Made in scanner_run.cpp.
extern template const RecordTable& record_table<models::ort::ScannerDetails>();
extern template const RecordTable& record_table<models::ort::ScanSummary>();
extern template const RecordTable& record_table<models::ort::ScanResult>();
extern template const RecordTable& record_table<models::ort::ScannerRun>();

}  // namespace ombrix::describe
