// Identifier: "type:namespace:name:version", the name of a package or
// project. Read from a string split at every colon into exactly four parts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "describe/text_form.hpp"
#include "models/model.hpp"

namespace ombrix::models::ort {

using describe::Text;

struct Identifier {
    Text type;
    Text namespace_;
    Text name;
    Text version;

    bool operator==(const Identifier&) const = default;
    std::size_t hash() const;
    std::string text() const;
};

// Splits `text` at every colon; four parts make an identifier, the parts
// viewing `text`. Anything else is an InvalidField error for "identifier".
bool parse_identifier(Text text, Identifier& out, ValidationError& error);

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Identity<models::ort::Identifier> {
    static models::ort::Identifier key(const models::ort::Identifier& id) { return id; }
};

template <>
struct TextForm<models::ort::Identifier> {
    static constexpr std::string_view name = "Identifier";
    static bool from_text(Text text, models::ort::Identifier& out, Conversion& conversion);
    static std::string to_text(const models::ort::Identifier& id) { return id.text(); }
};

}  // namespace ombrix::describe
