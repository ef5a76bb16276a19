/*
 * Instantiates the record table of Issue, declared extern in the header.
 */
#include "models/ort/issue.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::Issue>();

}  // namespace ombrix::describe
