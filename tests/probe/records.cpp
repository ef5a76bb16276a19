/*
 * Emits the record tables of the probe records, one explicit instantiation for each Describe
 * specialisation in records.hpp, whose extern template lines keep other sources from instantiating
 * them again. A record added there needs its line here too, or uses of its table fail to link.
 */
#include "records.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<probe::Item>();
template const RecordTable& record_table<probe::Lenient>();
template const RecordTable& record_table<probe::Single>();
template const RecordTable& record_table<probe::Empty>();
template const RecordTable& record_table<probe::Machine>();
template const RecordTable& record_table<probe::Base>();
template const RecordTable& record_table<probe::Run>();
template const RecordTable& record_table<probe::RepositoryForm>();
template const RecordTable& record_table<probe::ArtifactForm>();
template const RecordTable& record_table<probe::Sourced>();
template const RecordTable& record_table<probe::Scanned>();
template const RecordTable& record_table<probe::Edge>();
template const RecordTable& record_table<probe::Span>();
template const RecordTable& record_table<probe::Probe>();

}  // namespace ombrix::describe
