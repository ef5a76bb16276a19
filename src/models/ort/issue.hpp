// Issues that runs report, their severity, and the kind of source a
// package's code is taken from.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <tuple>

#include "describe/enumeration.hpp"
#include "describe/record.hpp"

namespace ombrix::models::ort {

using describe::Text;

// A value added here also needs a row in the EnumDescribe table below, since nothing derives the
// texts from the enumerators.
enum class Severity { HINT, WARNING, ERROR };

// Packages, package configurations and curations all hold this type, so a new value widens what
// each of them can carry.
enum class SourceCodeOrigin { VCS, ARTIFACT };

struct Issue {
    Text timestamp;
    Text source;
    Text message;
    // HINT is the start value of an Issue built in code. The field is marked required below, so a
    // record has to name its severity.
    Severity severity = Severity::HINT;
    // An absent path stays distinct from an empty one, so test for presence before use.
    std::optional<Text> affected_path;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct EnumDescribe<models::ort::Severity> {
    using E = models::ort::Severity;
    static constexpr std::string_view name = "Severity";
    static constexpr EnumValue<E> values[] = {
        {E::HINT, "HINT"},
        {E::WARNING, "WARNING"},
        {E::ERROR, "ERROR"},
    };
};

template <>
struct EnumDescribe<models::ort::SourceCodeOrigin> {
    using E = models::ort::SourceCodeOrigin;
    static constexpr std::string_view name = "SourceCodeOrigin";
    static constexpr EnumValue<E> values[] = {
        {E::VCS, "VCS"},
        {E::ARTIFACT, "ARTIFACT"},
    };
};

template <>
struct Describe<models::ort::Issue> {
    using T = models::ort::Issue;
    static constexpr std::string_view name = "Issue";
    // A key outside the five fields below is refused, not dropped.
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("timestamp", &T::timestamp, required),
        field("source", &T::source, required),
        field("message", &T::message, required),
        field("severity", &T::severity, required),
        field("affected_path", &T::affected_path, optional),
    };
};

// Made in issue.cpp.
extern template const RecordTable& record_table<models::ort::Issue>();

}  // namespace ombrix::describe
