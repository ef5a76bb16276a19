// Package configurations: path excludes and license finding curations that
// hold for one package, optionally only for one source of it.
#pragma once

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "describe/record.hpp"
#include "models/ort/identifier.hpp"
#include "models/ort/issue.hpp"
#include "models/ort/package_curation_data.hpp"
#include "models/ort/path_exclude.hpp"
#include "models/ort/vcs_info.hpp"

namespace ombrix::models::ort {

using describe::Text;

struct VcsMatcher {
    // Uses the same VcsType as VcsInfo, so the types of a matcher and of a package can be compared
    // directly.
    VcsType type;
    Text url;
    // Absent when the matcher names no revision, which is different from naming an empty one.
    std::optional<Text> revision;
};

struct PackageConfiguration {
    Identifier id;
    // This field and the next two are optional on their own, and the record rules do not tie them
    // together. Code that reads them has to cope with none of them set, which leaves only the id,
    // and with several set.
    std::optional<Text> source_artifact_url;
    std::optional<VcsMatcher> vcs;
    std::optional<SourceCodeOrigin> source_code_origin;
    // A list, so the order of the record and repeated entries are kept.
    std::vector<PathExclude> path_excludes;
    std::vector<LicenseFindingCuration> license_finding_curations;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Describe<models::ort::VcsMatcher> {
    using T = models::ort::VcsMatcher;
    static constexpr std::string_view name = "VcsMatcher";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // A matcher needs both type and URL; it cannot be made from a revision alone.
    static constexpr auto fields = std::tuple{
        field("type", &T::type, required),
        field("url", &T::url, required),
        field("revision", &T::revision, optional),
    };
};

template <>
struct Describe<models::ort::PackageConfiguration> {
    using T = models::ort::PackageConfiguration;
    static constexpr std::string_view name = "PackageConfiguration";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // A record with only "id" is accepted. It has no source restriction, no path excludes and no
    // curations, so it is valid but carries nothing to apply.
    static constexpr auto fields = std::tuple{
        field("id", &T::id, required),
        field("source_artifact_url", &T::source_artifact_url, optional),
        field("vcs", &T::vcs, optional),
        field("source_code_origin", &T::source_code_origin, optional),
        field("path_excludes", &T::path_excludes, defaulted),
        field("license_finding_curations", &T::license_finding_curations, defaulted),
    };
};

// Made in package_configuration.cpp.
extern template const RecordTable& record_table<models::ort::VcsMatcher>();
extern template const RecordTable& record_table<models::ort::PackageConfiguration>();

}  // namespace ombrix::describe
