/*
 * Explicitly instantiates the record tables of the three repository configuration records, so that
 * files including the header link to these copies.
 */
#include "models/ort/repository_configuration.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::PackageManagerConfiguration>();
template const RecordTable& record_table<models::ort::RepositoryAnalyzerConfiguration>();
template const RecordTable& record_table<models::ort::RepositoryConfiguration>();

}  // namespace ombrix::describe
