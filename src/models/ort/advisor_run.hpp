// The advisor's run: per package, what each advisory provider consulted
// answered (vulnerabilities, defects), with timing and issues.
#pragma once

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "describe/enumeration.hpp"
#include "describe/record.hpp"
#include "models/ort/base_run.hpp"
#include "models/ort/identifier.hpp"
#include "models/ort/issue.hpp"
#include "models/ort/scanner_configuration.hpp"
#include "models/ort/vulnerability.hpp"

namespace ombrix::models::ort {

using describe::Map;
using describe::Set;
using describe::Text;

// A constant added here also needs its spelling in the `values` of EnumDescribe below.
enum class AdvisorCapability { DEFECTS, VULNERABILITIES };

// Text members here and in the records below are views, so a record must not outlive the storage
// its document's texts are kept in.
struct AdvisorDetails {
    Text name;
    std::optional<Set<AdvisorCapability>> capabilities;  // absent differs from empty
};

struct AdvisorSummary {
    Text start_time;  // as written, not parsed
    Text end_time;
    std::vector<Issue> issues;
};

// One provider's answer for a package. A package maps to a list of these in AdvisorRun, so several
// providers can answer for it.
struct AdvisorResult {
    AdvisorDetails advisor;
    AdvisorSummary summary;
    std::vector<Vulnerability> vulnerabilities;
    std::vector<Defect> defects;
};

// `base` is not among the described fields below; it is named as `merged` instead.
struct AdvisorRun {
    BaseRun base;
    AdvisorConfiguration config;
    std::vector<Issue> provider_issues;
    Map<Identifier, std::vector<AdvisorResult>> results;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct EnumDescribe<models::ort::AdvisorCapability> {
    using E = models::ort::AdvisorCapability;
    static constexpr std::string_view name = "AdvisorCapability";
    static constexpr bool read_as_free_form = true;
    // Pairs constants with spellings by value, so the order of the enumeration does not matter.
    static constexpr EnumValue<E> values[] = {
        {E::DEFECTS, "DEFECTS"},
        {E::VULNERABILITIES, "VULNERABILITIES"},
    };
};

template <>
struct Describe<models::ort::AdvisorDetails> {
    using T = models::ort::AdvisorDetails;
    static constexpr std::string_view name = "AdvisorDetails";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // `capabilities` is optional and not defaulted, which keeps a missing key (no set) apart from
    // an empty list (an empty set).
    static constexpr auto fields = std::tuple{
        field("name", &T::name, required),
        field("capabilities", &T::capabilities, optional),
    };
};

template <>
struct Describe<models::ort::AdvisorSummary> {
    using T = models::ort::AdvisorSummary;
    static constexpr std::string_view name = "AdvisorSummary";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // `issues` is defaulted: a missing key and an empty list both leave an empty vector, and later
    // code cannot tell them apart.
    static constexpr auto fields = std::tuple{
        field("start_time", &T::start_time, required),
        field("end_time", &T::end_time, required),
        field("issues", &T::issues, defaulted),
    };
};

template <>
struct Describe<models::ort::AdvisorResult> {
    using T = models::ort::AdvisorResult;
    static constexpr std::string_view name = "AdvisorResult";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // The provider and its summary must be present, while a provider that found nothing may leave
    // out both lists.
    static constexpr auto fields = std::tuple{
        field("advisor", &T::advisor, required),
        field("summary", &T::summary, required),
        field("vulnerabilities", &T::vulnerabilities, defaulted),
        field("defects", &T::defects, defaulted),
    };
};

template <>
struct Describe<models::ort::AdvisorRun> {
    using T = models::ort::AdvisorRun;
    static constexpr std::string_view name = "AdvisorRun";
    // Unlike the three records above, which reject keys they do not know, the run itself skips
    // them. An extra key beside `config` is passed over, but one inside a result fails the read.
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    static constexpr auto merged = &T::base;
    static constexpr auto fields = std::tuple{
        field("config", &T::config, required),
        field("provider_issues", &T::provider_issues, defaulted),
        field("results", &T::results, defaulted),
    };
};

// Made in advisor_run.cpp.
extern template const RecordTable& record_table<models::ort::AdvisorDetails>();
// A record added to this header needs a line here and its twin in the source file: an extern
// declaration without the instantiation fails at link time once the table is used.
extern template const RecordTable& record_table<models::ort::AdvisorSummary>();
extern template const RecordTable& record_table<models::ort::AdvisorResult>();
extern template const RecordTable& record_table<models::ort::AdvisorRun>();

}  // namespace ombrix::describe
