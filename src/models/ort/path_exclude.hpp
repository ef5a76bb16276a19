// Excludes and includes: paths and scopes out of scope, paths in scope,
// each with a pattern, a coded reason and a comment.
#pragma once

#include <array>
#include <string_view>
#include <tuple>
#include <vector>

#include "describe/enumeration.hpp"
#include "describe/record.hpp"
#include "describe/upgrade.hpp"

namespace ombrix::models::ort {

using describe::Text;

// Declares the records for excluding paths and scopes and for including paths, and describes to
// the generic record reader how each maps to document keys. Each entry pairs a pattern with an
// enum reason and a comment, and the two containers hold the entries in vectors. The enum tables
// tie each reason to its text, one shared template supplies the keys of the entry records, and
// upgrades let two older keys still be read. All descriptions are constants fixed at compile time,
// and the extern declarations at the end must follow the specializations they rely on.
enum class PathExcludeReason {
    BUILD_TOOL_OF,
    DATA_FILE_OF,
    DOCUMENTATION_OF,
    EXAMPLE_OF,
    OPTIONAL_COMPONENT_OF,
    OTHER,
    PROVIDED_BY,
    TEST_OF,
    TEST_TOOL_OF,
};

// A separate set from the path reasons: there is no OTHER here, and shared names differ in value,
// as PROVIDED_BY is 4 here but 6 for paths. Carry a reason across by name, never by number.
enum class ScopeExcludeReason {
    BUILD_TOOL_OF,
    BUILD_DEPENDENCY_OF,
    DEV_DEPENDENCY_OF,
    DOCUMENTATION_DEPENDENCY_OF,
    PROVIDED_BY,
    PROVIDED_DEPENDENCY_OF,
    TEST_TOOL_OF,
    TEST_DEPENDENCY_OF,
    RUNTIME_DEPENDENCY_OF,
};

enum class PathIncludeReason { SOURCE_OF, OTHER };

struct PathExclude {
    Text pattern;
    // The braces make a default-built entry hold the enumerator with value 0, BUILD_TOOL_OF,
    // instead of an indeterminate value. Reordering the enum changes that default.
    PathExcludeReason reason{};
    Text comment;
};

struct ScopeExclude {
    Text pattern;
    ScopeExcludeReason reason{};
    Text comment;
};

struct PathInclude {
    Text pattern;
    // Value-initialized to SOURCE_OF, the first enumerator.
    PathIncludeReason reason{};
    Text comment;
};

struct Excludes {
    std::vector<PathExclude> paths;
    std::vector<ScopeExclude> scopes;
};

struct Includes {
    std::vector<PathInclude> paths;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct EnumDescribe<models::ort::PathExcludeReason> {
    using E = models::ort::PathExcludeReason;
    static constexpr std::string_view name = "PathExcludeReason";
    // Kept by hand beside the enum: an enumerator added there needs its own row here, since
    // nothing in this table derives rows from the enum.
    static constexpr EnumValue<E> values[] = {
        {E::BUILD_TOOL_OF, "BUILD_TOOL_OF"},
        {E::DATA_FILE_OF, "DATA_FILE_OF"},
        {E::DOCUMENTATION_OF, "DOCUMENTATION_OF"},
        {E::EXAMPLE_OF, "EXAMPLE_OF"},
        {E::OPTIONAL_COMPONENT_OF, "OPTIONAL_COMPONENT_OF"},
        {E::OTHER, "OTHER"},
        {E::PROVIDED_BY, "PROVIDED_BY"},
        {E::TEST_OF, "TEST_OF"},
        {E::TEST_TOOL_OF, "TEST_TOOL_OF"},
    };
};

template <>
struct EnumDescribe<models::ort::ScopeExcludeReason> {
    using E = models::ort::ScopeExcludeReason;
    static constexpr std::string_view name = "ScopeExcludeReason";
    static constexpr EnumValue<E> values[] = {
        {E::BUILD_TOOL_OF, "BUILD_TOOL_OF"},
        {E::BUILD_DEPENDENCY_OF, "BUILD_DEPENDENCY_OF"},
        {E::DEV_DEPENDENCY_OF, "DEV_DEPENDENCY_OF"},
        {E::DOCUMENTATION_DEPENDENCY_OF, "DOCUMENTATION_DEPENDENCY_OF"},
        {E::PROVIDED_BY, "PROVIDED_BY"},
        {E::PROVIDED_DEPENDENCY_OF, "PROVIDED_DEPENDENCY_OF"},
        {E::TEST_TOOL_OF, "TEST_TOOL_OF"},
        {E::TEST_DEPENDENCY_OF, "TEST_DEPENDENCY_OF"},
        {E::RUNTIME_DEPENDENCY_OF, "RUNTIME_DEPENDENCY_OF"},
    };
};

template <>
struct EnumDescribe<models::ort::PathIncludeReason> {
    using E = models::ort::PathIncludeReason;
    static constexpr std::string_view name = "PathIncludeReason";
    static constexpr EnumValue<E> values[] = {
        {E::SOURCE_OF, "SOURCE_OF"},
        {E::OTHER, "OTHER"},
    };
};

// The three entry records share their keys; only the reason type differs.
template <class Entry>
struct PatternEntryDescription {
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // Bound through member pointers, so an Entry must name its members pattern, reason and
    // comment. The reason's type follows from the pointer, which is how one template serves three
    // different enums.
    static constexpr auto fields = std::tuple{
        field("pattern", &Entry::pattern, required),
        field("reason", &Entry::reason, required),
        field("comment", &Entry::comment, defaulted),
    };
};

template <>
struct Describe<models::ort::PathExclude> : PatternEntryDescription<models::ort::PathExclude> {
    static constexpr std::string_view name = "PathExclude";
};

template <>
struct Describe<models::ort::ScopeExclude> : PatternEntryDescription<models::ort::ScopeExclude> {
    static constexpr std::string_view name = "ScopeExclude";
    // Scope entries alone accept the older key "name" for "pattern": `name: "test.*"` fills
    // pattern with "test.*". As unknown keys are rejected, the older spelling depends on this
    // upgrade.
    static constexpr auto upgrades = std::tuple{
        renamed_key("name", "pattern", "scope-exclude-name"),
    };
};

template <>
struct Describe<models::ort::PathInclude> : PatternEntryDescription<models::ort::PathInclude> {
    static constexpr std::string_view name = "PathInclude";
};

template <>
struct Describe<models::ort::Excludes> {
    using T = models::ort::Excludes;
    static constexpr std::string_view name = "Excludes";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("paths", &T::paths, defaulted),
        field("scopes", &T::scopes, defaulted),
    };
    // Entries under the older key "projects" go to the same vector as "paths", so users of
    // Excludes see a single list.
    static constexpr auto upgrades = std::tuple{
        appended_key("projects", &T::paths, "paths", "project exclude", "excludes-projects"),
    };
};

template <>
struct Describe<models::ort::Includes> {
    using T = models::ort::Includes;
    static constexpr std::string_view name = "Includes";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{field("paths", &T::paths, defaulted)};
};

// Made in path_exclude.cpp.
extern template const RecordTable& record_table<models::ort::PathExclude>();
// An extern template stops each including source file from instantiating the table itself. A new
// record needs a line here and a matching explicit instantiation in the source file, or linking
// fails.
extern template const RecordTable& record_table<models::ort::ScopeExclude>();
extern template const RecordTable& record_table<models::ort::PathInclude>();
extern template const RecordTable& record_table<models::ort::Excludes>();
extern template const RecordTable& record_table<models::ort::Includes>();

}  // namespace ombrix::describe
