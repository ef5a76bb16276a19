// The configurations a scanner run and an advisor run record: what the tool
// skipped, where its storages are, and the options of each scanner and
// advisor, kept as free-form values.
#pragma once

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "describe/free_value.hpp"
#include "describe/record.hpp"
#include "describe/upgrade.hpp"
#include "models/ort/storage_configuration.hpp"

namespace ombrix::models::ort {

using describe::FreeValue;
using describe::Map;
using describe::Text;

// A member without std::optional falls back to its default when its key is absent; an optional one
// stays unset, so a missing `scanners` is told apart from an empty one. A new member also needs an
// entry in `fields` below.
struct ScannerConfiguration {
    bool skip_concluded = false;
    bool skip_excluded = false;
    bool include_files_without_findings = false;
    std::optional<FileArchiverConfiguration> archive;
    Map<Text, Text> detected_license_mapping;  // detected text to the license it stands for
    std::optional<FileListStorageConfiguration> file_list_storage;
    std::optional<Map<Text, FreeValue>> scanners;
    std::optional<Map<Text, ScanStorageConfiguration>> storages;
    // Storage names, not checked against the keys of `storages`.
    std::optional<std::vector<Text>> storage_readers;
    // Held apart from the readers, so a storage can be named in one list and not in the other.
    std::optional<std::vector<Text>> storage_writers;
    // A vector rather than a Set: order and repeated patterns are kept.
    std::vector<Text> ignore_patterns;
    std::optional<ProvenanceStorageConfiguration> provenance_storage;
};

struct AdvisorConfiguration {
    bool skip_excluded = false;
    // Unset when the key is absent, which differs from a mapping that names no advisor.
    std::optional<Map<Text, FreeValue>> advisors;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Describe<models::ort::ScannerConfiguration> {
    using T = models::ort::ScannerConfiguration;
    static constexpr std::string_view name = "ScannerConfiguration";
    // A key that neither `fields` nor `upgrades` names is refused, so dropping or renaming a field
    // here needs an upgrade entry if older documents are still to be read.
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // The std::optional members are marked optional and the others defaulted. None is required, so
    // an empty mapping reads as a configuration with all three flags false.
    static constexpr auto fields = std::tuple{
        field("skip_concluded", &T::skip_concluded, defaulted),
        field("skip_excluded", &T::skip_excluded, defaulted),
        field("include_files_without_findings", &T::include_files_without_findings, defaulted),
        field("archive", &T::archive, optional),
        field("detected_license_mapping", &T::detected_license_mapping, defaulted),
        field("file_list_storage", &T::file_list_storage, optional),
        field("scanners", &T::scanners, optional),
        field("storages", &T::storages, optional),
        field("storage_readers", &T::storage_readers, optional),
        field("storage_writers", &T::storage_writers, optional),
        field("ignore_patterns", &T::ignore_patterns, defaulted),
        field("provenance_storage", &T::provenance_storage, optional),
    };
    // Keys of older documents that `fields` no longer has. What was under `config` is read as
    // `scanners`; the last argument of each entry names the upgrade it belongs to.
    static constexpr auto upgrades = std::tuple{
        renamed_key("config", "scanners", "scanner-config-config"),
        dropped_flag("create_missing_archives", "scanner-config-2022"),
        dropped_if_empty("options", "scanners", "scanner-config-2022"),
    };
};

template <>
struct Describe<models::ort::AdvisorConfiguration> {
    using T = models::ort::AdvisorConfiguration;
    static constexpr std::string_view name = "AdvisorConfiguration";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("skip_excluded", &T::skip_excluded, defaulted),
        field("advisors", &T::advisors, optional),
    };
    // The same rename as for the scanners: without it, the reject rule above would refuse a
    // document that still says `config`.
    static constexpr auto upgrades = std::tuple{
        renamed_key("config", "advisors", "advisor-config-config"),
    };
};

// Made in scanner_configuration.cpp.
extern template const RecordTable& record_table<models::ort::ScannerConfiguration>();
// Including files use the one instantiation instead of making their own, so the definition must
// stay in the .cpp or linking fails.
extern template const RecordTable& record_table<models::ort::AdvisorConfiguration>();

}  // namespace ombrix::describe
