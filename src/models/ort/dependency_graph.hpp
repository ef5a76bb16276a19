// Dependency graphs: packages listed once and dependencies given by
// numbers (nodes, edges, scope roots). The numbers are held exactly as
// written; nothing resolves or checks them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "describe/enumeration.hpp"
#include "describe/record.hpp"
#include "describe/upgrade.hpp"
#include "models/ort/identifier.hpp"
#include "models/ort/issue.hpp"

namespace ombrix::models::ort {

using describe::Map;
using describe::Set;
using describe::Text;

// The enumerators and the texts in EnumDescribe below must be changed together, as the texts are
// what the input is matched against.
enum class PackageLinkage { DYNAMIC, STATIC, PROJECT_DYNAMIC, PROJECT_STATIC };

// A node of the graph, naming its package by number. Each key may be left out, so an empty mapping
// gives a node without pkg, with fragment 0, DYNAMIC linkage and no issues.
struct DependencyGraphNode {
    // Kept apart from 0, which is a number the input can give: an absent pkg has no value at all.
    std::optional<std::int64_t> pkg;
    std::int64_t fragment = 0;
    PackageLinkage linkage = PackageLinkage::DYNAMIC;
    std::vector<Issue> issues;
};

// A directed link between two numbers. The zeros are only starting values, since both keys are
// required.
struct DependencyGraphEdge {
    std::int64_t from = 0;
    std::int64_t to = 0;
};

struct RootDependencyIndex {
    std::int64_t root = 0;
    std::int64_t fragment = 0;
};

// A reference holds a set of references of its own type, so it forms a tree of any depth. Code
// that walks it must be ready for deep nesting.
struct DependencyReference {
    std::int64_t pkg = 0;
    std::int64_t fragment = 0;
    Set<DependencyReference> dependencies;
    PackageLinkage linkage = PackageLinkage::DYNAMIC;
    std::vector<Issue> issues;
};

struct DependencyGraph {
    std::vector<Identifier> packages;
    // Trees of references, held beside the flat form in nodes and edges; a graph may fill either,
    // both or neither, and nothing here ties them together.
    Set<DependencyReference> scope_roots;
    // Maps a scope's name to its roots, each given by a root number and a fragment.
    Map<Text, std::vector<RootDependencyIndex>> scopes;
    std::vector<DependencyGraphNode> nodes;
    Set<DependencyGraphEdge> edges;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct EnumDescribe<models::ort::PackageLinkage> {
    using E = models::ort::PackageLinkage;
    static constexpr std::string_view name = "PackageLinkage";
    static constexpr EnumValue<E> values[] = {
        {E::DYNAMIC, "DYNAMIC"},
        {E::STATIC, "STATIC"},
        {E::PROJECT_DYNAMIC, "PROJECT_DYNAMIC"},
        {E::PROJECT_STATIC, "PROJECT_STATIC"},
    };
};

template <>
struct Describe<models::ort::DependencyGraphNode> {
    using T = models::ort::DependencyGraphNode;
    static constexpr std::string_view name = "DependencyGraphNode";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // The default of linkage is stated here and again in the member's initializer. Change both
    // together, or a node read from input and one made in code will differ.
    static constexpr auto fields = std::tuple{
        field("pkg", &T::pkg, optional),
        field("fragment", &T::fragment, defaulted),
        field("linkage", &T::linkage, defaulted_to(models::ort::PackageLinkage::DYNAMIC)),
        field("issues", &T::issues, defaulted),
    };
};

template <>
struct Describe<models::ort::DependencyGraphEdge> {
    using T = models::ort::DependencyGraphEdge;
    static constexpr std::string_view name = "DependencyGraphEdge";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("from", &T::from, required),
        field("to", &T::to, required),
    };
    // Both ends count, in order: 1 to 2 and another 1 to 2 are the same set element, while 2 to 1
    // is a different one.
    static constexpr auto identity = identity_parts(&T::from, &T::to);
};

template <>
struct Describe<models::ort::RootDependencyIndex> {
    using T = models::ort::RootDependencyIndex;
    static constexpr std::string_view name = "RootDependencyIndex";
    // Extra keys are passed over here, whereas the other records of this header reject them.
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    static constexpr auto fields = std::tuple{
        field("root", &T::root, required),
        field("fragment", &T::fragment, defaulted),
    };
};

template <>
struct Describe<models::ort::DependencyReference> {
    using T = models::ort::DependencyReference;
    static constexpr std::string_view name = "DependencyReference";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // Unlike in a node, both pkg and issues are required here; the upgrades below cover inputs
    // that lack them.
    static constexpr auto fields = std::tuple{
        field("pkg", &T::pkg, required),
        field("fragment", &T::fragment, defaulted),
        field("dependencies", &T::dependencies, defaulted),
        field("linkage", &T::linkage, defaulted_to(models::ort::PackageLinkage::DYNAMIC)),
        field("issues", &T::issues, required),
    };
    // Tied to the two required fields above: a reference without pkg or issues is taken through
    // graph-reference-defaults. Both entries share that one name, so they belong together.
    static constexpr auto upgrades = std::tuple{
        missing_as_unknown("pkg", "graph-reference-defaults"),
        missing_as_unknown("issues", "graph-reference-defaults"),
    };
    // Linkage, issues and nested dependencies do not count. Two references with pkg 3 and fragment
    // 0 are the same set element even if one is STATIC and the other DYNAMIC.
    static constexpr auto identity = identity_parts(&T::pkg, &T::fragment);
};

template <>
struct Describe<models::ort::DependencyGraph> {
    using T = models::ort::DependencyGraph;
    static constexpr std::string_view name = "DependencyGraph";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // No key is required, so an empty mapping is a valid graph with nothing in it.
    static constexpr auto fields = std::tuple{
        field("packages", &T::packages, defaulted),
        field("scope_roots", &T::scope_roots, defaulted),
        field("scopes", &T::scopes, defaulted),
        field("nodes", &T::nodes, defaulted),
        field("edges", &T::edges, defaulted),
    };
};

// Made in dependency_graph.cpp.
extern template const RecordTable& record_table<models::ort::DependencyGraphNode>();
// An extern declaration keeps files that include this header from instantiating the table
// themselves. A new record needs both this line and its instantiation in the source file, or
// linking fails.
extern template const RecordTable& record_table<models::ort::DependencyGraphEdge>();
extern template const RecordTable& record_table<models::ort::RootDependencyIndex>();
extern template const RecordTable& record_table<models::ort::DependencyReference>();
extern template const RecordTable& record_table<models::ort::DependencyGraph>();

}  // namespace ombrix::describe
