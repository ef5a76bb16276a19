// The repository configuration: the root of a `.ort.yml` document, also the
// `config` of a result's repository.
#pragma once

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "describe/record.hpp"
#include "describe/upgrade.hpp"
#include "models/ort/coerce.hpp"
#include "models/ort/license_choices.hpp"
#include "models/ort/package_configuration.hpp"
#include "models/ort/package_curation_data.hpp"
#include "models/ort/path_exclude.hpp"
#include "models/ort/resolutions.hpp"

namespace ombrix::models::ort {

using describe::Map;
using describe::Text;

// Declares the configuration tree of a repository and describes its keys to the generic record
// reader. The root record gathers the analyzer settings, includes, excludes, resolutions,
// curations, package configurations and choices, most of them types from the other model headers.
// Analyzer settings nest a map of per-manager records, so each level is read through its own
// description. All three records here reject unknown keys, and the root also accepts one older key
// through an upgrade.
struct PackageManagerConfiguration {
    std::optional<std::vector<Text>> must_run_after;
    std::optional<Map<Text, Text>> options;
};

struct RepositoryAnalyzerConfiguration {
    // The optional keeps an unset flag apart from an explicit false, so test has_value() before
    // reading the value: an optional holding false still converts to true in a condition.
    std::optional<bool> allow_dynamic_versions;
    // An unset list and an empty one are different states here: nullopt means no list is held,
    // while an engaged empty vector is a list that names nothing.
    std::optional<std::vector<Text>> enabled_package_managers;
    std::optional<std::vector<Text>> disabled_package_managers;
    std::optional<Map<Text, PackageManagerConfiguration>> package_managers;
    std::optional<bool> skip_excluded;
};

struct RepositoryConfiguration {
    std::optional<RepositoryAnalyzerConfiguration> analyzer;
    std::optional<Includes> includes;
    std::optional<Excludes> excludes;
    std::optional<Resolutions> resolutions;
    std::optional<Curations> curations;
    // A plain vector, unlike the optional sections around it: a missing key and an empty list both
    // leave it empty, and code using it cannot tell them apart.
    std::vector<PackageConfiguration> package_configurations;
    std::optional<LicenseChoices> license_choices;
    std::vector<SnippetChoices> snippet_choices;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Describe<models::ort::PackageManagerConfiguration> {
    using T = models::ort::PackageManagerConfiguration;
    static constexpr std::string_view name = "PackageManagerConfiguration";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // Only "options" goes through a converter of its own, which fills the string map from scalar
    // values; "must_run_after" uses the ordinary reading for its type.
    static constexpr auto fields = std::tuple{
        field("must_run_after", &T::must_run_after, optional),
        field_with<models::ort::OptionalStringMapFromScalars>("options", &T::options, optional),
    };
};

template <>
struct Describe<models::ort::RepositoryAnalyzerConfiguration> {
    using T = models::ort::RepositoryAnalyzerConfiguration;
    static constexpr std::string_view name = "RepositoryAnalyzerConfiguration";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("allow_dynamic_versions", &T::allow_dynamic_versions, optional),
        field("enabled_package_managers", &T::enabled_package_managers, optional),
        field("disabled_package_managers", &T::disabled_package_managers, optional),
        field("package_managers", &T::package_managers, optional),
        field("skip_excluded", &T::skip_excluded, optional),
    };
};

template <>
struct Describe<models::ort::RepositoryConfiguration> {
    using T = models::ort::RepositoryConfiguration;
    static constexpr std::string_view name = "RepositoryConfiguration";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // Set on the root record alone; the two nested records in this header do not declare it.
    static constexpr bool written_by_people = true;
    static constexpr auto fields = std::tuple{
        field("analyzer", &T::analyzer, optional),
        field("includes", &T::includes, optional),
        field("excludes", &T::excludes, optional),
        field("resolutions", &T::resolutions, optional),
        field("curations", &T::curations, optional),
        field("package_configurations", &T::package_configurations, defaulted),
        field("license_choices", &T::license_choices, optional),
        field("snippet_choices", &T::snippet_choices, defaulted),
    };
    // The older key "package_snippet_choices" is taken as "snippet_choices". With unknown keys
    // rejected, documents that still use the older spelling rely on this entry.
    static constexpr auto upgrades = std::tuple{
        renamed_key("package_snippet_choices", "snippet_choices", "package-snippet-choices"),
    };
};

// Made in repository_configuration.cpp.
extern template const RecordTable& record_table<models::ort::PackageManagerConfiguration>();
// Declared after the Describe specializations, because a specialization must be visible before
// anything instantiates it.
extern template const RecordTable& record_table<models::ort::RepositoryAnalyzerConfiguration>();
extern template const RecordTable& record_table<models::ort::RepositoryConfiguration>();

}  // namespace ombrix::describe
