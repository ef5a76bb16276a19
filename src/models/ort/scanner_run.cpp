/*
 * Instantiates the record tables of the scanner run and of the details, summary and result records
 * nested in it.
 */
#include "models/ort/scanner_run.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::ScannerDetails>();
template const RecordTable& record_table<models::ort::ScanSummary>();
template const RecordTable& record_table<models::ort::ScanResult>();
template const RecordTable& record_table<models::ort::ScannerRun>();

}  // namespace ombrix::describe
