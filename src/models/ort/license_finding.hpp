// Findings in scanned files and the places they were found at.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "describe/record.hpp"

namespace ombrix::models::ort {

using describe::Text;

// A range of lines in one file, in either order.
struct TextLocation {
    Text path;
    std::uint32_t start_line = 0;
    std::uint32_t end_line = 0;

    bool operator==(const TextLocation&) const = default;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Describe<models::ort::TextLocation> {
    using T = models::ort::TextLocation;
    static constexpr std::string_view name = "TextLocation";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("path", &T::path, required),
        field("start_line", &T::start_line, required),
        field("end_line", &T::end_line, required),
    };
};

// Made in license_finding.cpp.
extern template const RecordTable& record_table<models::ort::TextLocation>();

}  // namespace ombrix::describe
