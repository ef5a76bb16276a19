/*
 * Instantiates the record tables for scopes and their package references, declared extern in the
 * header.
 */
#include "models/ort/dependency_tree.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::PackageReference>();
template const RecordTable& record_table<models::ort::Scope>();

}  // namespace ombrix::describe
