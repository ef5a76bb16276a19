/*
 * Instantiates the record tables of VcsMatcher and PackageConfiguration, as the header's extern
 * declarations require.
 */
#include "models/ort/package_configuration.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::VcsMatcher>();
template const RecordTable& record_table<models::ort::PackageConfiguration>();

}  // namespace ombrix::describe
