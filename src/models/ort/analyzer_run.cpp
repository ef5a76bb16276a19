/*
 * Instantiates the record tables for the analyzer's result and run, declared extern in the header.
 */
#include "models/ort/analyzer_run.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::AnalyzerResult>();
template const RecordTable& record_table<models::ort::AnalyzerRun>();

}  // namespace ombrix::describe
