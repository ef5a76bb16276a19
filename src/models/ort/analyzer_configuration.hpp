// The configuration an analyzer run records: which package managers ran,
// with which settings. Package manager names are opaque and kept as written.
#pragma once

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "describe/record.hpp"
#include "describe/upgrade.hpp"
#include "models/ort/repository_configuration.hpp"

namespace ombrix::models::ort {

using describe::Map;
using describe::Text;

// The package managers enabled when a configuration names none, in order.
std::vector<Text> default_enabled_package_managers();

struct AnalyzerConfiguration {
    bool allow_dynamic_versions = false;
    std::vector<Text> enabled_package_managers;
    std::optional<std::vector<Text>> disabled_package_managers;
    std::optional<Map<Text, PackageManagerConfiguration>> package_managers;
    bool skip_excluded = false;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Describe<models::ort::AnalyzerConfiguration> {
    using T = models::ort::AnalyzerConfiguration;
    static constexpr std::string_view name = "AnalyzerConfiguration";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("allow_dynamic_versions", &T::allow_dynamic_versions, defaulted),
        field("enabled_package_managers", &T::enabled_package_managers,
              defaulted_to(&models::ort::default_enabled_package_managers)),
        field("disabled_package_managers", &T::disabled_package_managers, optional),
        field("package_managers", &T::package_managers, optional),
        field("skip_excluded", &T::skip_excluded, defaulted),
    };
    static constexpr auto upgrades = std::tuple{
        dropped_flag("ignore_tool_versions", "analyzer-ignore-tool-versions"),
    };
};

// Made in analyzer_configuration.cpp.
extern template const RecordTable& record_table<models::ort::AnalyzerConfiguration>();

}  // namespace ombrix::describe
