/*
 * Instantiates the record tables of the license choice and snippet choice types, one for each
 * extern declaration in the header. A type declared extern there without its line here fails at
 * link time.
 */
#include "models/ort/license_choices.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::SpdxLicenseChoice>();
template const RecordTable& record_table<models::ort::PackageLicenseChoice>();
template const RecordTable& record_table<models::ort::LicenseChoices>();
template const RecordTable& record_table<models::ort::SnippetChoiceGiven>();
template const RecordTable& record_table<models::ort::SnippetChoiceCriteria>();
template const RecordTable& record_table<models::ort::SnippetChoice>();
template const RecordTable& record_table<models::ort::SnippetChoices>();

}  // namespace ombrix::describe
