// Resolutions: issues, rule violations and vulnerabilities that need no
// action, each with a coded reason and a mandatory comment.
#pragma once

#include <array>
#include <string_view>
#include <tuple>
#include <vector>

#include "describe/enumeration.hpp"
#include "describe/record.hpp"

namespace ombrix::models::ort {

using describe::Text;

// The enumerator names are repeated as text in the `EnumDescribe` table below. A new one has to be
// added in both places, since the compiler does not notice a missing table row.
enum class IssueResolutionReason { BUILD_TOOL_ISSUE, CANT_FIX_ISSUE, SCANNER_ISSUE };

// The order matters in one way: the first enumerator has the value 0, which is what `reason{}`
// yields in the record below.
enum class RuleViolationResolutionReason {
    CANT_FIX_EXCEPTION,
    DYNAMIC_LINKAGE_EXCEPTION,
    EXAMPLE_OF_EXCEPTION,
    LICENSE_ACQUIRED_EXCEPTION,
    NOT_MODIFIED_EXCEPTION,
    PATENT_GRANT_EXCEPTION,
};

enum class VulnerabilityResolutionReason {
    CANT_FIX_VULNERABILITY,
    INEFFECTIVE_VULNERABILITY,
    INVALID_MATCH_VULNERABILITY,
    MITIGATED_VULNERABILITY,
    NOT_A_VULNERABILITY,
    WILL_NOT_FIX_VULNERABILITY,
    WORKAROUND_FOR_VULNERABILITY,
};

struct IssueResolution {
    Text message;
    // The braces give the value 0, here BUILD_TOOL_ISSUE, so the member is never indeterminate. It
    // is a placeholder, not a default for documents: `reason` is a required key.
    IssueResolutionReason reason{};
    Text comment;
};

struct RuleViolationResolution {
    Text message;
    RuleViolationResolutionReason reason{};
    Text comment;
};

// Has `id` where the other two have `message`, so it cannot use their shared description and
// spells out its own fields.
struct VulnerabilityResolution {
    Text id;
    VulnerabilityResolutionReason reason{};
    Text comment;
};

// Vectors keep the order of the entries and allow repeated ones.
struct Resolutions {
    std::vector<IssueResolution> issues;
    std::vector<RuleViolationResolution> rule_violations;
    std::vector<VulnerabilityResolution> vulnerabilities;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct EnumDescribe<models::ort::IssueResolutionReason> {
    using E = models::ort::IssueResolutionReason;
    static constexpr std::string_view name = "IssueResolutionReason";
    // Pairs each enumerator with the text that stands for it in a document. Renaming an enumerator
    // must leave the string alone, or documents already written would no longer match.
    static constexpr EnumValue<E> values[] = {
        {E::BUILD_TOOL_ISSUE, "BUILD_TOOL_ISSUE"},
        {E::CANT_FIX_ISSUE, "CANT_FIX_ISSUE"},
        {E::SCANNER_ISSUE, "SCANNER_ISSUE"},
    };
};

template <>
struct EnumDescribe<models::ort::RuleViolationResolutionReason> {
    using E = models::ort::RuleViolationResolutionReason;
    static constexpr std::string_view name = "RuleViolationResolutionReason";
    static constexpr EnumValue<E> values[] = {
        {E::CANT_FIX_EXCEPTION, "CANT_FIX_EXCEPTION"},
        {E::DYNAMIC_LINKAGE_EXCEPTION, "DYNAMIC_LINKAGE_EXCEPTION"},
        {E::EXAMPLE_OF_EXCEPTION, "EXAMPLE_OF_EXCEPTION"},
        {E::LICENSE_ACQUIRED_EXCEPTION, "LICENSE_ACQUIRED_EXCEPTION"},
        {E::NOT_MODIFIED_EXCEPTION, "NOT_MODIFIED_EXCEPTION"},
        {E::PATENT_GRANT_EXCEPTION, "PATENT_GRANT_EXCEPTION"},
    };
};

template <>
struct EnumDescribe<models::ort::VulnerabilityResolutionReason> {
    using E = models::ort::VulnerabilityResolutionReason;
    static constexpr std::string_view name = "VulnerabilityResolutionReason";
    static constexpr EnumValue<E> values[] = {
        {E::CANT_FIX_VULNERABILITY, "CANT_FIX_VULNERABILITY"},
        {E::INEFFECTIVE_VULNERABILITY, "INEFFECTIVE_VULNERABILITY"},
        {E::INVALID_MATCH_VULNERABILITY, "INVALID_MATCH_VULNERABILITY"},
        {E::MITIGATED_VULNERABILITY, "MITIGATED_VULNERABILITY"},
        {E::NOT_A_VULNERABILITY, "NOT_A_VULNERABILITY"},
        {E::WILL_NOT_FIX_VULNERABILITY, "WILL_NOT_FIX_VULNERABILITY"},
        {E::WORKAROUND_FOR_VULNERABILITY, "WORKAROUND_FOR_VULNERABILITY"},
    };
};

// Issue and rule violation resolutions share their keys; only the reason
// type differs.
template <class Entry>
struct MessageResolutionDescription {
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // The member pointers depend on `Entry`, so the `reason` field picks up
    // `IssueResolutionReason` for one record and `RuleViolationResolutionReason` for the other. An
    // entry type needs members with exactly these three names to compile.
    static constexpr auto fields = std::tuple{
        field("message", &Entry::message, required),
        field("reason", &Entry::reason, required),
        field("comment", &Entry::comment, required),
    };
};

// Takes the unknown key policy and the fields from the base and adds the one part that differs,
// the name.
template <>
struct Describe<models::ort::IssueResolution>
    : MessageResolutionDescription<models::ort::IssueResolution> {
    static constexpr std::string_view name = "IssueResolution";
};

// A key added to the shared base reaches this record too, so both structs would need the new
// member.
template <>
struct Describe<models::ort::RuleViolationResolution>
    : MessageResolutionDescription<models::ort::RuleViolationResolution> {
    static constexpr std::string_view name = "RuleViolationResolution";
};

template <>
struct Describe<models::ort::VulnerabilityResolution> {
    using T = models::ort::VulnerabilityResolution;
    static constexpr std::string_view name = "VulnerabilityResolution";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // All three keys are required: a vulnerability resolution without a comment is refused, not
    // filled in with an empty text.
    static constexpr auto fields = std::tuple{
        field("id", &T::id, required),
        field("reason", &T::reason, required),
        field("comment", &T::comment, required),
    };
};

template <>
struct Describe<models::ort::Resolutions> {
    using T = models::ort::Resolutions;
    static constexpr std::string_view name = "Resolutions";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // `defaulted` turns a missing key into an empty list, so a document with `issues` alone gives
    // two empty vectors beside it.
    static constexpr auto fields = std::tuple{
        field("issues", &T::issues, defaulted),
        field("rule_violations", &T::rule_violations, defaulted),
        field("vulnerabilities", &T::vulnerabilities, defaulted),
    };
};

// Made in resolutions.cpp.
extern template const RecordTable& record_table<models::ort::IssueResolution>();
extern template const RecordTable& record_table<models::ort::RuleViolationResolution>();
extern template const RecordTable& record_table<models::ort::VulnerabilityResolution>();
extern template const RecordTable& record_table<models::ort::Resolutions>();

}  // namespace ombrix::describe
