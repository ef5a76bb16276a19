/*
 * Instantiates the record tables of the location, finding and snippet types once, so that files
 * declaring them extern can link to these.
 */
#include "models/ort/license_finding.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::TextLocation>();
template const RecordTable& record_table<models::ort::LicenseFinding>();
template const RecordTable& record_table<models::ort::CopyrightFinding>();
template const RecordTable& record_table<models::ort::Snippet>();
template const RecordTable& record_table<models::ort::SnippetFinding>();

}  // namespace ombrix::describe
