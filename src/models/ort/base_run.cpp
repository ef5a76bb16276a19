/*
 * Instantiates the record tables for the shared run data and its environment, declared extern in
 * the header.
 */
#include "models/ort/base_run.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::Environment>();
template const RecordTable& record_table<models::ort::BaseRun>();

}  // namespace ombrix::describe
