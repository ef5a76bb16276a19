/*
 * Instantiates the record tables of the scanner and advisor configurations that the header
 * declares extern.
 */
#include "models/ort/scanner_configuration.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::ScannerConfiguration>();
template const RecordTable& record_table<models::ort::AdvisorConfiguration>();

}  // namespace ombrix::describe
