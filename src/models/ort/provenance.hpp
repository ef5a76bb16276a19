// Provenances: where scanned source code came from.
#pragma once

#include <string_view>
#include <tuple>

#include "describe/record.hpp"

namespace ombrix::models::ort {

using describe::Text;

// The source of a snippet, named in snippet choices.
struct SnippetProvenance {
    Text url;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Describe<models::ort::SnippetProvenance> {
    using T = models::ort::SnippetProvenance;
    static constexpr std::string_view name = "SnippetProvenance";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{field("url", &T::url, required)};
};

// Made in provenance.cpp.
extern template const RecordTable& record_table<models::ort::SnippetProvenance>();

}  // namespace ombrix::describe
