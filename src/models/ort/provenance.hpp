// Provenances: where scanned source code came from. A provenance has no key
// that says its form: the form is found by trying the value as a repository
// provenance, then as an artifact provenance, then as null (unknown).
#pragma once

#include <optional>
#include <string_view>
#include <tuple>

#include "describe/alternatives.hpp"
#include "describe/boxed.hpp"
#include "describe/record.hpp"
#include "models/ort/hash.hpp"
#include "models/ort/identifier.hpp"
#include "models/ort/issue.hpp"
#include "models/ort/vcs_info.hpp"

namespace ombrix::models::ort {

using describe::Map;
using describe::Text;

struct RepositoryProvenance {
    VcsInfo vcs_info;
    Text resolved_revision;
};

struct ArtifactProvenance {
    RemoteArtifact source_artifact;
};

struct ProvenanceName {
    static constexpr std::string_view name = "Provenance";
};

// Null is the unknown provenance. Two provenances are the same when their
// forms are and, for a repository, its URL and resolved revision are, for
// an artifact, its URL is; all unknown provenances are the same.
using Provenance = describe::Alternatives<ProvenanceName, RepositoryProvenance, ArtifactProvenance,
                                          describe::NullForm>;

// How the provenance of one package was resolved.
struct ProvenanceResolutionResult {
    Identifier id;
    std::optional<Provenance> package_provenance;
    Map<Text, VcsInfo> sub_repositories;
    // Held out of line: most results have neither.
    describe::Boxed<Issue> package_provenance_resolution_issue;
    describe::Boxed<Issue> nested_provenance_resolution_issue;
};

// The source of a snippet, named in snippet choices.
struct SnippetProvenance {
    Text url;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Describe<models::ort::RepositoryProvenance> {
    using T = models::ort::RepositoryProvenance;
    static constexpr std::string_view name = "RepositoryProvenance";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    static constexpr auto fields = std::tuple{
        field("vcs_info", &T::vcs_info, required),
        field("resolved_revision", &T::resolved_revision, required),
    };
    static constexpr auto identity = identity_parts(
        [](const T& provenance) { return provenance.vcs_info.url; }, &T::resolved_revision);
};

template <>
struct Describe<models::ort::ArtifactProvenance> {
    using T = models::ort::ArtifactProvenance;
    static constexpr std::string_view name = "ArtifactProvenance";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    static constexpr auto fields = std::tuple{
        field("source_artifact", &T::source_artifact, required),
    };
    static constexpr auto identity =
        identity_parts([](const T& provenance) { return provenance.source_artifact.url; });
};

template <>
struct Describe<models::ort::ProvenanceResolutionResult> {
    using T = models::ort::ProvenanceResolutionResult;
    static constexpr std::string_view name = "ProvenanceResolutionResult";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("id", &T::id, required),
        field("package_provenance", &T::package_provenance, optional),
        field("sub_repositories", &T::sub_repositories, defaulted),
        field("package_provenance_resolution_issue", &T::package_provenance_resolution_issue,
              optional),
        field("nested_provenance_resolution_issue", &T::nested_provenance_resolution_issue,
              optional),
    };
    static constexpr auto identity = identity_parts(&T::id);
};

template <>
struct Describe<models::ort::SnippetProvenance> {
    using T = models::ort::SnippetProvenance;
    static constexpr std::string_view name = "SnippetProvenance";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{field("url", &T::url, required)};
};

// Made in provenance.cpp.
extern template const RecordTable& record_table<models::ort::RepositoryProvenance>();
extern template const RecordTable& record_table<models::ort::ArtifactProvenance>();
extern template const RecordTable& record_table<models::ort::ProvenanceResolutionResult>();
extern template const RecordTable& record_table<models::ort::SnippetProvenance>();

}  // namespace ombrix::describe
