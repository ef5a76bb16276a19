// Projects and packages found by the analyzer, and the processed form of
// their declared licenses. Both are set elements told apart by their id.
#pragma once

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "describe/boxed.hpp"
#include "describe/record.hpp"
#include "describe/upgrade.hpp"
#include "models/ort/dependency_tree.hpp"
#include "models/ort/hash.hpp"
#include "models/ort/identifier.hpp"
#include "models/ort/issue.hpp"
#include "models/ort/package_url.hpp"
#include "models/ort/vcs_info.hpp"

namespace ombrix::models::ort {

using describe::Map;
using describe::Set;
using describe::Text;

// The outcome of processing declared licenses: an expression if there is one, the texts that were
// mapped to another, and those left unmapped. Each key may be absent, so an empty mapping is
// valid.
struct ProcessedDeclaredLicense {
    std::optional<Text> spdx_expression;  // held as text, not parsed
    Map<Text, Text> mapped;
    Set<Text> unmapped;
};

// A project and the scopes of its dependencies. Optional members tell an absent value from an
// empty one; plain texts such as description cannot.
struct Project {
    Identifier id;
    std::optional<Text> cpe;
    Text definition_file_path;
    Set<Text> authors;
    Set<Text> declared_licenses;
    ProcessedDeclaredLicense declared_licenses_processed;
    // The two are separate required keys. Neither is derived from the other here, so a change to
    // one does not reach the other.
    VcsInfo vcs;
    VcsInfo vcs_processed;
    Text description;
    Text homepage_url;
    // Holds whole dependency trees, while scope_names holds names only. Nothing in this header
    // checks that they agree.
    Set<Scope> scopes;
    // An absent set and an empty set are different: the first has no value, the second says there
    // are no names.
    std::optional<Set<Text>> scope_names;
};

// A package with its licenses, artifacts and source location. Unlike a Project it has no scopes;
// dependencies are not stored in it.
struct Package {
    Identifier id;
    PackageUrl purl;
    std::optional<Text> cpe;
    Set<Text> authors;
    Set<Text> declared_licenses;
    ProcessedDeclaredLicense declared_licenses_processed;
    // Separate from the declared licenses, and without a value when no conclusion was given, so
    // readers must check before using it.
    std::optional<Text> concluded_license;
    Text description;
    Text homepage_url;
    // The key itself is required, but inside it url is defaulted and hash is optional. An empty
    // mapping therefore reads as an artifact with an empty url and no hash, and an empty url has
    // to be expected.
    RemoteArtifact binary_artifact;
    RemoteArtifact source_artifact;
    VcsInfo vcs;
    VcsInfo vcs_processed;
    bool is_metadata_only = false;
    bool is_modified = false;
    describe::Boxed<std::vector<SourceCodeOrigin>> source_code_origins;  // most often absent
    Map<Text, Text> labels;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Describe<models::ort::ProcessedDeclaredLicense> {
    using T = models::ort::ProcessedDeclaredLicense;
    static constexpr std::string_view name = "ProcessedDeclaredLicense";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("spdx_expression", &T::spdx_expression, optional),
        field("mapped", &T::mapped, defaulted),
        field("unmapped", &T::unmapped, defaulted),
    };
};

template <>
struct Describe<models::ort::Project> {
    using T = models::ort::Project;
    static constexpr std::string_view name = "Project";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // The description may be left out here, though Package requires it, and a missing one then
    // reads the same as an empty one.
    static constexpr auto fields = std::tuple{
        field("id", &T::id, required),
        field("cpe", &T::cpe, optional),
        field("definition_file_path", &T::definition_file_path, required),
        field("authors", &T::authors, defaulted),
        field("declared_licenses", &T::declared_licenses, required),
        field("declared_licenses_processed", &T::declared_licenses_processed, required),
        field("vcs", &T::vcs, required),
        field("vcs_processed", &T::vcs_processed, required),
        field("description", &T::description, defaulted),
        field("homepage_url", &T::homepage_url, required),
        field("scopes", &T::scopes, defaulted),
        field("scope_names", &T::scope_names, optional),
    };
    // Only the id counts in a set: two projects with the same id but different paths or licenses
    // are the same element.
    static constexpr auto identity = identity_parts(&T::id);
};

template <>
struct Describe<models::ort::Package> {
    using T = models::ort::Package;
    static constexpr std::string_view name = "Package";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // Most keys must be present even when their text or set is empty. The two flags may be left
    // out and are then false.
    static constexpr auto fields = std::tuple{
        field("id", &T::id, required),
        field("purl", &T::purl, required),
        field("cpe", &T::cpe, optional),
        field("authors", &T::authors, defaulted),
        field("declared_licenses", &T::declared_licenses, required),
        field("declared_licenses_processed", &T::declared_licenses_processed, required),
        field("concluded_license", &T::concluded_license, optional),
        field("description", &T::description, required),
        field("homepage_url", &T::homepage_url, required),
        field("binary_artifact", &T::binary_artifact, required),
        field("source_artifact", &T::source_artifact, required),
        field("vcs", &T::vcs, required),
        field("vcs_processed", &T::vcs_processed, required),
        field("is_metadata_only", &T::is_metadata_only, defaulted),
        field("is_modified", &T::is_modified, defaulted),
        field("source_code_origins", &T::source_code_origins, optional),
        field("labels", &T::labels, defaulted),
    };
    // Covers a package that lies one level down, under "package" or "metadata", in a mapping that
    // also has "curations". Without these entries the outer mapping would not fit, since its keys
    // are not fields and unknown keys are rejected.
    static constexpr auto upgrades = std::tuple{
        wrapped_in("package", "curations", "package-wrapper"),
        wrapped_in("metadata", "curations", "package-wrapper"),
    };
    // The purl and the artifacts play no part, so packages that differ only in those cannot stand
    // side by side in AnalyzerResult's set.
    static constexpr auto identity = identity_parts(&T::id);
};

// Made in package.cpp.
extern template const RecordTable& record_table<models::ort::ProcessedDeclaredLicense>();
extern template const RecordTable& record_table<models::ort::Project>();
// Each extern line relies on a matching instantiation in the source file; add or remove the two
// together.
extern template const RecordTable& record_table<models::ort::Package>();

}  // namespace ombrix::describe
