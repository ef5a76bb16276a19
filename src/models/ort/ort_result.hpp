// The root of an ORT result: the repository that was analysed, with its
// configuration, and the runs of the tools over it.
#pragma once

#include <optional>
#include <string_view>
#include <tuple>

#include "describe/record.hpp"
#include "models/ort/advisor_run.hpp"
#include "models/ort/analyzer_run.hpp"
#include "models/ort/evaluator_run.hpp"
#include "models/ort/repository_configuration.hpp"
#include "models/ort/scanner_run.hpp"
#include "models/ort/vcs_info.hpp"

namespace ombrix::models::ort {

using describe::Map;
using describe::Text;

struct Repository {
    VcsInfo vcs;
    // Held beside `vcs` and read from its own required key; nothing here derives one from the
    // other, so code that changes one must see to the other.
    VcsInfo vcs_processed;
    // Keyed by text, with one VcsInfo for each nested repository. It is empty when the key is
    // missing.
    Map<Text, VcsInfo> nested_repositories;
    RepositoryConfiguration config;
};

struct OrtResult {
    Repository repository;
    // The four runs are optional independently of each other. A result may hold an analyzer run
    // and no scanner run, so test each one before reading it.
    std::optional<AnalyzerRun> analyzer;
    std::optional<ScannerRun> scanner;
    std::optional<AdvisorRun> advisor;
    std::optional<EvaluatorRun> evaluator;
    Map<Text, Text> labels;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Describe<models::ort::Repository> {
    using T = models::ort::Repository;
    static constexpr std::string_view name = "Repository";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // The configuration is required, so a repository record without "config" is refused, while
    // missing nested repositories are fine.
    static constexpr auto fields = std::tuple{
        field("vcs", &T::vcs, required),
        field("vcs_processed", &T::vcs_processed, required),
        field("nested_repositories", &T::nested_repositories, defaulted),
        field("config", &T::config, required),
    };
};

template <>
struct Describe<models::ort::OrtResult> {
    using T = models::ort::OrtResult;
    static constexpr std::string_view name = "OrtResult";
    // Unknown keys at the top level are passed over, but this does not reach into nested records:
    // an extra key beside "repository" is skipped, and the same key inside it is rejected by the
    // rule of Repository.
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    // A record with nothing but "repository" is complete: no runs and an empty label map.
    static constexpr auto fields = std::tuple{
        field("repository", &T::repository, required),
        field("analyzer", &T::analyzer, optional),
        field("scanner", &T::scanner, optional),
        field("advisor", &T::advisor, optional),
        field("evaluator", &T::evaluator, optional),
        field("labels", &T::labels, defaulted),
    };
};

// Made in ort_result.cpp.
extern template const RecordTable& record_table<models::ort::Repository>();
extern template const RecordTable& record_table<models::ort::OrtResult>();

}  // namespace ombrix::describe
