/*
 * Instantiates the record tables for the three kinds of resolution and for the record that groups
 * them, matching the header's extern declarations.
 */
#include "models/ort/resolutions.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::IssueResolution>();
template const RecordTable& record_table<models::ort::RuleViolationResolution>();
template const RecordTable& record_table<models::ort::VulnerabilityResolution>();
template const RecordTable& record_table<models::ort::Resolutions>();

}  // namespace ombrix::describe
