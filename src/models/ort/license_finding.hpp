// Findings in scanned files and the places they were found at: licenses,
// copyrights and snippets of known code, and where a license came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "describe/enumeration.hpp"
#include "describe/record.hpp"
#include "models/ort/provenance.hpp"

namespace ombrix::models::ort {

using describe::Map;
using describe::Set;
using describe::Text;

// A range of lines in one file, in either order.
struct TextLocation {
    Text path;
    // Unsigned, and not sorted with the end line. For a range held as 12 to 8, `end_line -
    // start_line` wraps to 4294967292, so order the two before counting lines.
    std::uint32_t start_line = 0;
    std::uint32_t end_line = 0;

    bool operator==(const TextLocation&) const = default;
};

enum class LicenseSource { CONCLUDED, DECLARED, DETECTED };

// Findings in sets are told apart by all they hold (a snippet's provenance
// by the provenance identity), so that a set keeps every place a scanner
// found something at.
struct LicenseFinding {
    Text license;
    TextLocation location;
    // Absent means that no score was given, which differs from a score of 0.
    std::optional<double> score;
};

struct CopyrightFinding {
    Text statement;
    TextLocation location;
};

struct Snippet {
    // A plain number, unlike the score of LicenseFinding: a snippet record must have one, and the
    // 0 is only the start value in code.
    double score = 0;
    TextLocation location;
    Provenance provenance;
    Text purl;  // plain text, not parsed
    Text license;
    // Counts when snippets are compared in a set: two snippets that differ in one entry here are
    // two elements.
    Map<Text, Text> additional_data;
};

// Gathers the snippets that match one place. `source_location` is the place in the scanned file,
// while each snippet has its own `location`.
struct SnippetFinding {
    TextLocation source_location;
    Set<Snippet> snippets;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Describe<models::ort::TextLocation> {
    using T = models::ort::TextLocation;
    static constexpr std::string_view name = "TextLocation";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // All three are required, so the zero start values of the line numbers do not stand in for
    // missing lines.
    static constexpr auto fields = std::tuple{
        field("path", &T::path, required),
        field("start_line", &T::start_line, required),
        field("end_line", &T::end_line, required),
    };
};

template <>
struct EnumDescribe<models::ort::LicenseSource> {
    using E = models::ort::LicenseSource;
    static constexpr std::string_view name = "LicenseSource";
    // Pairs each value with the text used for it in records; a new enumerator needs its own row.
    static constexpr EnumValue<E> values[] = {
        {E::CONCLUDED, "CONCLUDED"},
        {E::DECLARED, "DECLARED"},
        {E::DETECTED, "DETECTED"},
    };
};

template <>
struct Describe<models::ort::LicenseFinding> {
    using T = models::ort::LicenseFinding;
    static constexpr std::string_view name = "LicenseFinding";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // No `identity` is declared, so the score counts too: the same license at the same place with
    // scores 90 and 100 makes two elements of a set.
    static constexpr auto fields = std::tuple{
        field("license", &T::license, required),
        field("location", &T::location, required),
        field("score", &T::score, optional),
    };
};

template <>
struct Describe<models::ort::CopyrightFinding> {
    using T = models::ort::CopyrightFinding;
    static constexpr std::string_view name = "CopyrightFinding";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // Without an `identity`, the same statement found at two places stays two findings in a set.
    static constexpr auto fields = std::tuple{
        field("statement", &T::statement, required),
        field("location", &T::location, required),
    };
};

template <>
struct Describe<models::ort::Snippet> {
    using T = models::ort::Snippet;
    static constexpr std::string_view name = "Snippet";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // Only the additional data may be left out, and the map is then empty. The purl and the
    // license are required even though they are plain text without further checks here.
    static constexpr auto fields = std::tuple{
        field("score", &T::score, required),
        field("location", &T::location, required),
        field("provenance", &T::provenance, required),
        field("purl", &T::purl, required),
        field("license", &T::license, required),
        field("additional_data", &T::additional_data, defaulted),
    };
};

template <>
struct Describe<models::ort::SnippetFinding> {
    using T = models::ort::SnippetFinding;
    static constexpr std::string_view name = "SnippetFinding";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // The set of snippets is required, so a finding record cannot leave it out.
    static constexpr auto fields = std::tuple{
        field("source_location", &T::source_location, required),
        field("snippets", &T::snippets, required),
    };
    static constexpr auto identity = identity_parts(&T::source_location);
};

// Made in license_finding.cpp.
extern template const RecordTable& record_table<models::ort::TextLocation>();
extern template const RecordTable& record_table<models::ort::LicenseFinding>();
extern template const RecordTable& record_table<models::ort::CopyrightFinding>();
extern template const RecordTable& record_table<models::ort::Snippet>();
extern template const RecordTable& record_table<models::ort::SnippetFinding>();

}  // namespace ombrix::describe
