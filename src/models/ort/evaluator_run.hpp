// The evaluator's run: the policy rule violations it found. The rules are
// not evaluated here; the violations are carried as written.
#pragma once

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "describe/record.hpp"
#include "describe/upgrade.hpp"
#include "models/ort/base_run.hpp"
#include "models/ort/identifier.hpp"
#include "models/ort/issue.hpp"
#include "models/ort/license_finding.hpp"

namespace ombrix::models::ort {

using describe::Set;
using describe::Text;

// One violation of a rule. Package and license are optional, so a violation may concern neither;
// rule, severity, message and how_to_fix must be given.
struct RuleViolation {
    Text rule;
    std::optional<Identifier> pkg;
    std::optional<Text> license;  // free text, not parsed
    Set<LicenseSource> license_sources;
    // HINT is only the starting value of an object made in code; input must state the severity.
    Severity severity = Severity::HINT;
    Text message;  // free text, often several lines, byte for byte
    Text how_to_fix;
};

struct EvaluatorRun {
    BaseRun base;
    // A list and not a set, so equal violations stay separate and keep their order.
    std::vector<RuleViolation> violations;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Describe<models::ort::RuleViolation> {
    using T = models::ort::RuleViolation;
    static constexpr std::string_view name = "RuleViolation";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("rule", &T::rule, required),
        field("pkg", &T::pkg, optional),
        field("license", &T::license, optional),
        field("license_sources", &T::license_sources, defaulted),
        field("severity", &T::severity, required),
        field("message", &T::message, required),
        field("how_to_fix", &T::how_to_fix, required),
    };
    // Takes the single license_source key into the license_sources set. As unknown keys are
    // rejected, the singular key would otherwise not be accepted.
    static constexpr auto upgrades = std::tuple{
        singular_key("license_source", "license_sources", "violation-license-source"),
    };
};

template <>
struct Describe<models::ort::EvaluatorRun> {
    using T = models::ort::EvaluatorRun;
    static constexpr std::string_view name = "EvaluatorRun";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    // Start time, end time and environment are read from the run's own mapping into base.
    static constexpr auto merged = &T::base;
    static constexpr auto fields = std::tuple{
        field("violations", &T::violations, defaulted),
    };
    // The environment is a required field of the merged BaseRun, not of this record. Declaring the
    // upgrade here limits it to evaluator runs; AnalyzerRun has no such entry.
    static constexpr auto upgrades = std::tuple{
        missing_as_unknown("environment", "evaluator-environment"),
    };
};

// Made in evaluator_run.cpp.
extern template const RecordTable& record_table<models::ort::RuleViolation>();
extern template const RecordTable& record_table<models::ort::EvaluatorRun>();

}  // namespace ombrix::describe
