/*
 * Instantiates the record tables of the four advisor records, which the header declares extern so
 * that including files do not.
 */
#include "models/ort/advisor_run.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::AdvisorDetails>();
template const RecordTable& record_table<models::ort::AdvisorSummary>();
template const RecordTable& record_table<models::ort::AdvisorResult>();
template const RecordTable& record_table<models::ort::AdvisorRun>();

}  // namespace ombrix::describe
