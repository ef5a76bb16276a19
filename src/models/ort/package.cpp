/*
 * Instantiates the record tables of processed declared licenses, projects and packages, as
 * declared extern in the header.
 */
#include "models/ort/package.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::ProcessedDeclaredLicense>();
template const RecordTable& record_table<models::ort::Project>();
template const RecordTable& record_table<models::ort::Package>();

}  // namespace ombrix::describe
