// What every tool run of a result shares: when it ran and on what machine.
// A run's mapping holds these keys beside its own; the run reads its own
// keys, sets the others aside and builds its `BaseRun` from them (a record
// with merged keys, see describe/record.hpp).
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "describe/record.hpp"
#include "describe/upgrade.hpp"

namespace ombrix::models::ort {

using describe::Map;
using describe::Text;

struct Environment {
    Text ort_version;
    Text build_jdk;
    Text java_version;
    Text os;
    std::uint32_t processors = 0;
    std::uint64_t max_memory = 0;
    Map<Text, Text> variables;
};

struct BaseRun {
    Text start_time;  // as written, not parsed
    Text end_time;
    Environment environment;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Describe<models::ort::Environment> {
    using T = models::ort::Environment;
    static constexpr std::string_view name = "Environment";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    static constexpr auto fields = std::tuple{
        field("ort_version", &T::ort_version, required),
        field("build_jdk", &T::build_jdk, required),
        field("java_version", &T::java_version, required),
        field("os", &T::os, required),
        field("processors", &T::processors, required),
        field("max_memory", &T::max_memory, required),
        field("variables", &T::variables, defaulted),
    };
    static constexpr auto upgrades = std::tuple{
        missing_as_unknown("build_jdk", "env-build-jdk"),
        missing_as_unknown("processors", "env-counts"),
        missing_as_unknown("max_memory", "env-counts"),
    };
};

template <>
struct Describe<models::ort::BaseRun> {
    using T = models::ort::BaseRun;
    static constexpr std::string_view name = "BaseRun";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    static constexpr auto fields = std::tuple{
        field("start_time", &T::start_time, required),
        field("end_time", &T::end_time, required),
        field("environment", &T::environment, required),
    };
};

// Made in base_run.cpp.
extern template const RecordTable& record_table<models::ort::Environment>();
extern template const RecordTable& record_table<models::ort::BaseRun>();

}  // namespace ombrix::describe
