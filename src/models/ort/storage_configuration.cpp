/*
 * Instantiates the record tables of the storage records: the three file back ends, the record that
 * groups them, the database back end and the three slots. `ScanStorageConfiguration` has none
 * here, being an alias for a free-form map record rather than a struct with listed fields.
 */
#include "models/ort/storage_configuration.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::HttpFileStorageConfiguration>();
template const RecordTable& record_table<models::ort::LocalFileStorageConfiguration>();
template const RecordTable& record_table<models::ort::S3FileStorageConfiguration>();
template const RecordTable& record_table<models::ort::FileStorageConfiguration>();
template const RecordTable& record_table<models::ort::PostgresStorageConfiguration>();
template const RecordTable& record_table<models::ort::ProvenanceStorageConfiguration>();
template const RecordTable& record_table<models::ort::FileListStorageConfiguration>();
template const RecordTable& record_table<models::ort::FileArchiverConfiguration>();

}  // namespace ombrix::describe
