/*
 * Instantiates the record tables of the exclude and include records here once, so files that
 * include the header need not build them again.
 */
#include "models/ort/path_exclude.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::PathExclude>();
template const RecordTable& record_table<models::ort::ScopeExclude>();
template const RecordTable& record_table<models::ort::PathInclude>();
template const RecordTable& record_table<models::ort::Excludes>();
template const RecordTable& record_table<models::ort::Includes>();

}  // namespace ombrix::describe
