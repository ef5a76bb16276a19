// How a PostgreSQL database of a storage is reached: held as the document
// gives it, credentials included; nothing here connects anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "describe/record.hpp"

namespace ombrix::models::ort {

using describe::Text;

// The texts are views, credentials too, so the characters they point to must outlive this record.
struct PostgresConnection {
    Text url;
    Text schema;
    Text username;
    Text password;
    Text sslmode;
    // An optional keeps a key that was left out apart from one given as empty text; the plain
    // password above cannot tell the two apart.
    std::optional<Text> sslcert;
    std::optional<Text> sslkey;
    std::optional<Text> sslrootcert;
    // Pool settings, as written: no unit, no default, negative numbers too.
    std::optional<std::int64_t> connection_timeout;
    std::optional<std::int64_t> idle_timeout;
    std::optional<std::int64_t> keepalive_time;
    std::optional<std::int64_t> max_lifetime;
    std::optional<std::int64_t> maximum_pool_size;
    std::optional<std::int64_t> minimum_idle;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Describe<models::ort::PostgresConnection> {
    using T = models::ort::PostgresConnection;
    static constexpr std::string_view name = "PostgresConnection";
    // A new setting needs an entry in the fields below as well as a member, or documents that use
    // its key are rejected.
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // The defaults for schema and sslmode live here, not in the struct. A document with only "url"
    // and "username" reads as "public" and "verify-full", while a PostgresConnection built in code
    // starts with both texts empty.
    static constexpr auto fields = std::tuple{
        field("url", &T::url, required),
        field("schema", &T::schema, defaulted_to("public")),
        field("username", &T::username, required),
        field("password", &T::password, defaulted),
        field("sslmode", &T::sslmode, defaulted_to("verify-full")),
        field("sslcert", &T::sslcert, optional),
        field("sslkey", &T::sslkey, optional),
        field("sslrootcert", &T::sslrootcert, optional),
        field("connection_timeout", &T::connection_timeout, optional),
        field("idle_timeout", &T::idle_timeout, optional),
        field("keepalive_time", &T::keepalive_time, optional),
        field("max_lifetime", &T::max_lifetime, optional),
        field("maximum_pool_size", &T::maximum_pool_size, optional),
        field("minimum_idle", &T::minimum_idle, optional),
    };
};

// Made in postgres_connection.cpp.
extern template const RecordTable& record_table<models::ort::PostgresConnection>();

}  // namespace ombrix::describe
