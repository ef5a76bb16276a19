/*
 * Instantiates the record tables for the evaluator's run and its rule violations, declared extern
 * in the header.
 */
#include "models/ort/evaluator_run.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::RuleViolation>();
template const RecordTable& record_table<models::ort::EvaluatorRun>();

}  // namespace ombrix::describe
