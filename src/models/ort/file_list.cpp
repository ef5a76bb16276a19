/*
 * Instantiates the record tables for file lists and their entries, declared extern in the header.
 */
#include "models/ort/file_list.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::FileListEntry>();
template const RecordTable& record_table<models::ort::FileList>();

}  // namespace ombrix::describe
