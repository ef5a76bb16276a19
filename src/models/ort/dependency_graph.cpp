/*
 * Instantiates the record tables for the dependency graph and its parts. Each extern declaration
 * in the header needs its match here, or code that uses the table fails to link.
 */
#include "models/ort/dependency_graph.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::DependencyGraphNode>();
template const RecordTable& record_table<models::ort::DependencyGraphEdge>();
template const RecordTable& record_table<models::ort::RootDependencyIndex>();
template const RecordTable& record_table<models::ort::DependencyReference>();
template const RecordTable& record_table<models::ort::DependencyGraph>();

}  // namespace ombrix::describe
