#include "models/ort/license_finding.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::TextLocation>();

}  // namespace ombrix::describe
