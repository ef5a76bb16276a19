// Curations: corrections of package metadata and of license findings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "describe/enumeration.hpp"
#include "describe/free_value.hpp"
#include "describe/record.hpp"
#include "models/ort/coerce.hpp"
#include "models/ort/hash.hpp"
#include "models/ort/issue.hpp"
#include "models/ort/vcs_info.hpp"

namespace ombrix::models::ort {

using describe::FreeValue;
using describe::Map;
using describe::Text;

// CODE comes first and so is the zero value that `reason{}` gives in LicenseFindingCuration.
// Putting another enumerator before it changes that start value.
enum class LicenseFindingCurationReason {
    CODE,
    DATA_OF,
    DOCUMENTATION_OF,
    INCORRECT,
    NOT_DETECTED,
    REFERENCE
};

// Where a package curation corrects the version control location. Nothing
// is required and nothing defaults to the empty text, unlike `VcsInfo`.
struct VcsInfoCurationData {
    // Presence is the signal for a correction: an absent member says nothing about the value,
    // while a present empty text says that it is empty.
    std::optional<VcsType> type;
    std::optional<Text> url;
    std::optional<Text> revision;
    std::optional<Text> path;
};

// Has much the same members as Package, but nearly all of them optional, so that a curation can
// state only what it corrects. The two maps are the exception: they are plain and start empty.
struct PackageCurationData {
    std::optional<Text> comment;
    std::optional<Text> purl;
    std::optional<Text> cpe;
    // A list inside an optional, where Package has a plain set: order and repeats are kept, and an
    // empty list differs from no statement about the authors.
    std::optional<std::vector<Text>> authors;
    std::optional<Text> concluded_license;
    std::optional<Text> description;
    std::optional<Text> homepage_url;
    // An artifact is given as a whole RemoteArtifact or not at all, whereas `vcs` below uses a
    // type of its own whose members can be absent one by one.
    std::optional<RemoteArtifact> binary_artifact;
    std::optional<RemoteArtifact> source_artifact;
    std::optional<VcsInfoCurationData> vcs;
    // Three states. `if (is_metadata_only)` asks whether the curation has a value, not whether it
    // is true; a present false still enters the branch. The same holds for `is_modified`.
    std::optional<bool> is_metadata_only;
    std::optional<bool> is_modified;
    // A missing key and an empty map look the same here. The values are FreeValue and not Text, so
    // code that uses them must first find out what they hold.
    Map<Text, FreeValue> declared_license_mapping;
    std::optional<std::vector<SourceCodeOrigin>> source_code_origins;
    Map<Text, Text> labels;
};

struct PackageCuration {
    // To compare it with the id of a Package, parse it first with parse_identifier, which fails
    // unless the text has exactly four parts: "a:b:c" is accepted here but makes no Identifier.
    Text id;  // not parsed: any text is accepted
    PackageCurationData curations;
};

struct LicenseFindingCuration {
    Text path;
    // Text and not a number, and read through a converter of its own, see the field list below.
    std::optional<Text> start_lines;
    // Signed, so the type alone excludes neither zero nor negative counts. Absent means that no
    // count was given, not zero lines.
    std::optional<std::int64_t> line_count;
    std::optional<Text> detected_license;
    Text concluded_license;
    // CODE until it is set. The field is required, so a record that leaves the reason out is
    // refused and does not end up as CODE.
    LicenseFindingCurationReason reason{};
    std::optional<Text> comment;
};

// Keeps the two kinds of curation apart: those for packages carry an id, those for license
// findings a path.
struct Curations {
    std::vector<PackageCuration> packages;
    std::vector<LicenseFindingCuration> license_findings;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct EnumDescribe<models::ort::LicenseFindingCurationReason> {
    using E = models::ort::LicenseFindingCurationReason;
    static constexpr std::string_view name = "LicenseFindingCurationReason";
    // One row for each enumerator. The text in the row is what records use, so it has to stay the
    // same for existing records to be readable.
    static constexpr EnumValue<E> values[] = {
        {E::CODE, "CODE"},
        {E::DATA_OF, "DATA_OF"},
        {E::DOCUMENTATION_OF, "DOCUMENTATION_OF"},
        {E::INCORRECT, "INCORRECT"},
        {E::NOT_DETECTED, "NOT_DETECTED"},
        {E::REFERENCE, "REFERENCE"},
    };
};

template <>
struct Describe<models::ort::VcsInfoCurationData> {
    using T = models::ort::VcsInfoCurationData;
    static constexpr std::string_view name = "VcsInfoCurationData";
    // The only record of this file that passes over unknown keys. A misspelled "ulr" raises no
    // error and leaves `url` absent, whereas a misspelled key in PackageCurationData is rejected.
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    static constexpr auto fields = std::tuple{
        field("type", &T::type, optional),
        field("url", &T::url, optional),
        field("revision", &T::revision, optional),
        field("path", &T::path, optional),
    };
};

template <>
struct Describe<models::ort::PackageCurationData> {
    using T = models::ort::PackageCurationData;
    static constexpr std::string_view name = "PackageCurationData";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // No field is required, so an empty record is valid and corrects nothing.
    static constexpr auto fields = std::tuple{
        field("comment", &T::comment, optional),
        field("purl", &T::purl, optional),
        field("cpe", &T::cpe, optional),
        field("authors", &T::authors, optional),
        field("concluded_license", &T::concluded_license, optional),
        field("description", &T::description, optional),
        field("homepage_url", &T::homepage_url, optional),
        field("binary_artifact", &T::binary_artifact, optional),
        field("source_artifact", &T::source_artifact, optional),
        field("vcs", &T::vcs, optional),
        field("is_metadata_only", &T::is_metadata_only, optional),
        field("is_modified", &T::is_modified, optional),
        field("declared_license_mapping", &T::declared_license_mapping, defaulted),
        field("source_code_origins", &T::source_code_origins, optional),
        field("labels", &T::labels, defaulted),
    };
};

template <>
struct Describe<models::ort::PackageCuration> {
    using T = models::ort::PackageCuration;
    static constexpr std::string_view name = "PackageCuration";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // "curations" is required, but the record under it may be empty, as none of its own fields is
    // required.
    static constexpr auto fields = std::tuple{
        field("id", &T::id, required),
        field("curations", &T::curations, required),
    };
};

template <>
struct Describe<models::ort::LicenseFindingCuration> {
    using T = models::ort::LicenseFindingCuration;
    static constexpr std::string_view name = "LicenseFindingCuration";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // `start_lines` uses field_with and OptionalStringFromScalar where the others use plain
    // `field`, so its value is converted by that type; replacing it with `field` would drop the
    // conversion. A curation needs only path, concluded license and reason.
    static constexpr auto fields = std::tuple{
        field("path", &T::path, required),
        field_with<models::ort::OptionalStringFromScalar>("start_lines", &T::start_lines, optional),
        field("line_count", &T::line_count, optional),
        field("detected_license", &T::detected_license, optional),
        field("concluded_license", &T::concluded_license, required),
        field("reason", &T::reason, required),
        field("comment", &T::comment, optional),
    };
};

template <>
struct Describe<models::ort::Curations> {
    using T = models::ort::Curations;
    static constexpr std::string_view name = "Curations";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // Either list may be missing and is then empty, so a record can hold curations of just one
    // kind.
    static constexpr auto fields = std::tuple{
        field("packages", &T::packages, defaulted),
        field("license_findings", &T::license_findings, defaulted),
    };
};

// Made in package_curation_data.cpp.
extern template const RecordTable& record_table<models::ort::VcsInfoCurationData>();
extern template const RecordTable& record_table<models::ort::PackageCurationData>();
extern template const RecordTable& record_table<models::ort::PackageCuration>();
extern template const RecordTable& record_table<models::ort::LicenseFindingCuration>();
extern template const RecordTable& record_table<models::ort::Curations>();

}  // namespace ombrix::describe
