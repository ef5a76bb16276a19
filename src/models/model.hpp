// What every document root offers beyond its description: `validate`, run
// once after a successful read. Roots without checks of their own pass.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace ombrix::models {

// The model's error value. Its one form names a field and the reason, and
// the element of the field's list that the reason is about, if any: the
// loader finds where that element is written only when it reports the
// error, so that a load that passes keeps no positions.
struct ValidationError {
    std::string field;
    std::string reason;
    std::optional<std::size_t> element = std::nullopt;

    static ValidationError invalid_field(std::string field, std::string reason) {
        return {std::move(field), std::move(reason)};
    }
    static ValidationError invalid_element(std::string field, std::size_t element,
                                           std::string reason) {
        return {std::move(field), std::move(reason), element};
    }
    std::string message() const { return "Field '" + field + "' is invalid: " + reason; }
};

template <class Root>
struct Model {
    static std::optional<ValidationError> validate(const Root&) { return std::nullopt; }
};

}  // namespace ombrix::models
