/*
 * Instantiates the record tables of Repository and OrtResult, declared extern in the header.
 */
#include "models/ort/ort_result.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::Repository>();
template const RecordTable& record_table<models::ort::OrtResult>();

}  // namespace ombrix::describe
