/*
 * Instantiates the PostgresConnection record table once for the program.
 */
#include "models/ort/postgres_connection.hpp"

#include "describe/record_table.hpp"

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::PostgresConnection>();

}  // namespace ombrix::describe
