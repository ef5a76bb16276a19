// The analyzer's run: its configuration and what it found (projects,
// packages, issues by identifier, dependency graphs).
#pragma once

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "describe/record.hpp"
#include "describe/upgrade.hpp"
#include "models/ort/analyzer_configuration.hpp"
#include "models/ort/base_run.hpp"
#include "models/ort/dependency_graph.hpp"
#include "models/ort/identifier.hpp"
#include "models/ort/issue.hpp"
#include "models/ort/package.hpp"

namespace ombrix::models::ort {

using describe::Map;
using describe::Set;
using describe::Text;

// Both sets are required keys, while issues and dependency_graphs may be left out and then stay
// empty. An empty set of packages must still be written as a key.
struct AnalyzerResult {
    Set<Project> projects;
    Set<Package> packages;
    // Issues are grouped by the identifier they concern, so one identifier can carry several.
    Map<Identifier, std::vector<Issue>> issues;
    Map<Text, DependencyGraph> dependency_graphs;
};

struct AnalyzerRun {
    BaseRun base;
    AnalyzerConfiguration config;
    // No value means the run gave no result, which differs from a result whose sets are empty.
    std::optional<AnalyzerResult> result;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Describe<models::ort::AnalyzerResult> {
    using T = models::ort::AnalyzerResult;
    static constexpr std::string_view name = "AnalyzerResult";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("projects", &T::projects, required),
        field("packages", &T::packages, required),
        field("issues", &T::issues, defaulted),
        field("dependency_graphs", &T::dependency_graphs, defaulted),
    };
    // Neither flag has a member to go to. Because this record rejects unknown keys, an input that
    // still carries has_issues or has_errors depends on these entries to be read.
    static constexpr auto upgrades = std::tuple{
        dropped_flag("has_issues", "analyzer-result-flags"),
        dropped_flag("has_errors", "analyzer-result-flags"),
    };
};

template <>
struct Describe<models::ort::AnalyzerRun> {
    using T = models::ort::AnalyzerRun;
    static constexpr std::string_view name = "AnalyzerRun";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    // The keys of BaseRun lie directly in the run's own mapping, so "base" is a member name here
    // and not a key to look for.
    static constexpr auto merged = &T::base;
    static constexpr auto fields = std::tuple{
        field("config", &T::config, required),
        field("result", &T::result, optional),
    };
};

// Made in analyzer_run.cpp.
extern template const RecordTable& record_table<models::ort::AnalyzerResult>();
extern template const RecordTable& record_table<models::ort::AnalyzerRun>();

}  // namespace ombrix::describe
