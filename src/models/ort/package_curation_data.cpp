/*
 * Instantiates the record tables of the curation types, from corrections of version control data
 * up to the Curations root, one for each extern declaration in the header.
 */
#include "models/ort/package_curation_data.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::VcsInfoCurationData>();
template const RecordTable& record_table<models::ort::PackageCurationData>();
template const RecordTable& record_table<models::ort::PackageCuration>();
template const RecordTable& record_table<models::ort::LicenseFindingCuration>();
template const RecordTable& record_table<models::ort::Curations>();

}  // namespace ombrix::describe
