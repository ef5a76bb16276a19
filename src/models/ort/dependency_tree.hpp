// Dependency trees: the scopes of a project, each a set of package
// references that hold their own dependencies, to any depth.
#pragma once

#include <string_view>
#include <tuple>
#include <vector>

#include "describe/record.hpp"
#include "models/ort/dependency_graph.hpp"
#include "models/ort/issue.hpp"

namespace ombrix::models::ort {

using describe::Set;
using describe::Text;

// The linkage defaults to DYNAMIC, as in the dependency graphs: ORT leaves
// the default out of the results it writes.
struct PackageReference {
    Text id;  // any text: not parsed as an identifier
    PackageLinkage linkage = PackageLinkage::DYNAMIC;
    Set<PackageReference> dependencies;
    std::vector<Issue> issues;
};

struct Scope {
    Text name;
    Set<PackageReference> dependencies;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Describe<models::ort::PackageReference> {
    using T = models::ort::PackageReference;
    static constexpr std::string_view name = "PackageReference";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("id", &T::id, required),
        field("linkage", &T::linkage, defaulted_to(models::ort::PackageLinkage::DYNAMIC)),
        field("dependencies", &T::dependencies, defaulted),
        field("issues", &T::issues, defaulted),
    };
    static constexpr auto identity = identity_parts(&T::id);
};

template <>
struct Describe<models::ort::Scope> {
    using T = models::ort::Scope;
    static constexpr std::string_view name = "Scope";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("name", &T::name, required),
        field("dependencies", &T::dependencies, defaulted),
    };
    static constexpr auto identity = identity_parts(&T::name);
};

// Made in dependency_tree.cpp.
extern template const RecordTable& record_table<models::ort::PackageReference>();
extern template const RecordTable& record_table<models::ort::Scope>();

}  // namespace ombrix::describe
