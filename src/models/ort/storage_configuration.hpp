// Where a scanner keeps scan results, provenances, file lists and source
// archives: the generic storage settings of `storages`, the three storage
// slots and the back ends they point to. Only described, never opened.
#pragma once

#include <optional>
#include <string_view>
#include <tuple>

#include "describe/enumeration.hpp"
#include "describe/free_value.hpp"
#include "describe/record.hpp"
#include "models/ort/postgres_connection.hpp"

namespace ombrix::models::ort {

using describe::Map;
using describe::Text;

// PACKAGE_BASED comes first and so has the value 0, which is not the default used below; code must
// not rely on `StorageType{}` to get that default.
enum class StorageType { PACKAGE_BASED, PROVENANCE_BASED };

struct HttpFileStorageConfiguration {
    Text url;
    // `query` and `headers` may be left out and are then empty; `url` has no such fallback.
    Text query;
    Map<Text, Text> headers;
};

struct LocalFileStorageConfiguration {
    Text directory;
    // Must agree with `defaulted_to(true)` in the description. The initializer serves objects
    // built in code, the description serves documents that leave the key out.
    bool compression = true;
};

struct S3FileStorageConfiguration {
    std::optional<Text> access_key_id;
    std::optional<Text> aws_region;
    Text bucket_name;
    // False here but true for local files, so the same missing `compression` key means compressed
    // locally and uncompressed in S3.
    bool compression = false;
    std::optional<Text> custom_endpoint;
    bool path_style_access = false;
    std::optional<Text> secret_access_key;
};

// Any of the three kinds, all of them or none.
struct FileStorageConfiguration {
    // Each kind is its own optional, not an alternative of a variant, so code using this record
    // has to decide what to do when more than one is set.
    std::optional<HttpFileStorageConfiguration> http_file_storage;
    std::optional<LocalFileStorageConfiguration> local_file_storage;
    std::optional<S3FileStorageConfiguration> s3_file_storage;
};

struct PostgresStorageConfiguration {
    PostgresConnection connection;
    StorageType type = StorageType::PROVENANCE_BASED;
};

// A slot can point to file storage, to a database, to both or to neither; this record does not
// choose between them.
struct ProvenanceStorageConfiguration {
    std::optional<FileStorageConfiguration> file_storage;
    std::optional<PostgresStorageConfiguration> postgres_storage;
};

// Same members as the provenance slot but a type of its own, so the two are not interchangeable
// and each has its own name in its description.
struct FileListStorageConfiguration {
    std::optional<FileStorageConfiguration> file_storage;
    std::optional<PostgresStorageConfiguration> postgres_storage;
};

struct FileArchiverConfiguration {
    // True by default: an archive block without this key is enabled. A missing block is a
    // different case, left to the optional in `ScannerConfiguration`.
    bool enabled = true;
    std::optional<FileStorageConfiguration> file_storage;
    std::optional<PostgresStorageConfiguration> postgres_storage;
};

// Passes the name to the template wrapped in a type, since a string literal cannot be a template
// argument.
struct ScanStorageConfigurationName {
    static constexpr std::string_view name = "ScanStorageConfiguration";
};

// The settings of one named storage, whatever keys they hold: a free-form
// map written as the record's own keys, sorted.
using ScanStorageConfiguration = describe::FreeMapRecord<ScanStorageConfigurationName>;

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct EnumDescribe<models::ort::StorageType> {
    using E = models::ort::StorageType;
    static constexpr std::string_view name = "StorageType";
    static constexpr EnumValue<E> values[] = {
        {E::PACKAGE_BASED, "PACKAGE_BASED"},
        {E::PROVENANCE_BASED, "PROVENANCE_BASED"},
    };
};

template <>
struct Describe<models::ort::HttpFileStorageConfiguration> {
    using T = models::ort::HttpFileStorageConfiguration;
    static constexpr std::string_view name = "HttpFileStorageConfiguration";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("url", &T::url, required),
        field("query", &T::query, defaulted),
        field("headers", &T::headers, defaulted),
    };
};

template <>
struct Describe<models::ort::LocalFileStorageConfiguration> {
    using T = models::ort::LocalFileStorageConfiguration;
    static constexpr std::string_view name = "LocalFileStorageConfiguration";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // Plain `defaulted` would not do for `compression`: it goes with members whose empty value is
    // the default, as in the S3 record, and for a bool that is false.
    static constexpr auto fields = std::tuple{
        field("directory", &T::directory, required),
        field("compression", &T::compression, defaulted_to(true)),
    };
};

template <>
struct Describe<models::ort::S3FileStorageConfiguration> {
    using T = models::ort::S3FileStorageConfiguration;
    static constexpr std::string_view name = "S3FileStorageConfiguration";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // `bucket_name` is the one required key. The four optional ones stay absent when missing, and
    // the two flags become false.
    static constexpr auto fields = std::tuple{
        field("access_key_id", &T::access_key_id, optional),
        field("aws_region", &T::aws_region, optional),
        field("bucket_name", &T::bucket_name, required),
        field("compression", &T::compression, defaulted),
        field("custom_endpoint", &T::custom_endpoint, optional),
        field("path_style_access", &T::path_style_access, defaulted),
        field("secret_access_key", &T::secret_access_key, optional),
    };
};

template <>
struct Describe<models::ort::FileStorageConfiguration> {
    using T = models::ort::FileStorageConfiguration;
    static constexpr std::string_view name = "FileStorageConfiguration";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // A mapping with no keys is accepted, since no kind is required, while a misspelt kind is
    // refused by the key check.
    static constexpr auto fields = std::tuple{
        field("http_file_storage", &T::http_file_storage, optional),
        field("local_file_storage", &T::local_file_storage, optional),
        field("s3_file_storage", &T::s3_file_storage, optional),
    };
};

template <>
struct Describe<models::ort::PostgresStorageConfiguration> {
    using T = models::ort::PostgresStorageConfiguration;
    static constexpr std::string_view name = "PostgresStorageConfiguration";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // A document with a `connection` and no `type` gives PROVENANCE_BASED. The default has to be
    // changed here and in the struct together.
    static constexpr auto fields = std::tuple{
        field("connection", &T::connection, required),
        field("type", &T::type, defaulted_to(models::ort::StorageType::PROVENANCE_BASED)),
    };
};

// The provenance and file list slots share their keys.
template <class Slot>
struct StorageSlotDescription {
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // The member pointers depend on `Slot`, so a type used here needs both members under these
    // names.
    static constexpr auto fields = std::tuple{
        field("file_storage", &Slot::file_storage, optional),
        field("postgres_storage", &Slot::postgres_storage, optional),
    };
};

// Adds the name; the key policy and the fields come from the base.
template <>
struct Describe<models::ort::ProvenanceStorageConfiguration>
    : StorageSlotDescription<models::ort::ProvenanceStorageConfiguration> {
    static constexpr std::string_view name = "ProvenanceStorageConfiguration";
};

template <>
struct Describe<models::ort::FileListStorageConfiguration>
    : StorageSlotDescription<models::ort::FileListStorageConfiguration> {
    static constexpr std::string_view name = "FileListStorageConfiguration";
};

template <>
struct Describe<models::ort::FileArchiverConfiguration> {
    using T = models::ort::FileArchiverConfiguration;
    static constexpr std::string_view name = "FileArchiverConfiguration";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // The archiver has the slot keys plus `enabled`, so it lists its fields itself instead of
    // using the shared base. A key added to the slots has to be added here by hand.
    static constexpr auto fields = std::tuple{
        field("enabled", &T::enabled, defaulted_to(true)),
        field("file_storage", &T::file_storage, optional),
        field("postgres_storage", &T::postgres_storage, optional),
    };
};

// Made in storage_configuration.cpp.
extern template const RecordTable& record_table<models::ort::HttpFileStorageConfiguration>();
// A record missing from the .cpp list still compiles for its users and fails at link time.
extern template const RecordTable& record_table<models::ort::LocalFileStorageConfiguration>();
extern template const RecordTable& record_table<models::ort::S3FileStorageConfiguration>();
extern template const RecordTable& record_table<models::ort::FileStorageConfiguration>();
extern template const RecordTable& record_table<models::ort::PostgresStorageConfiguration>();
extern template const RecordTable& record_table<models::ort::ProvenanceStorageConfiguration>();
extern template const RecordTable& record_table<models::ort::FileListStorageConfiguration>();
extern template const RecordTable& record_table<models::ort::FileArchiverConfiguration>();

}  // namespace ombrix::describe
