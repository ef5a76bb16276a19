// What every document root offers beyond its description: `validate`, run
// once after a successful read. Roots without checks of their own pass.
#pragma once

#include <optional>
#include <string>

namespace ombrix::models {

// The model's error value. Its one form names a field and the reason.
struct ValidationError {
    std::string field;
    std::string reason;

    static ValidationError invalid_field(std::string field, std::string reason) {
        return {std::move(field), std::move(reason)};
    }
    std::string message() const { return "Field '" + field + "' is invalid: " + reason; }
};

template <class Root>
struct Model {
    static std::optional<ValidationError> validate(const Root&) { return std::nullopt; }
};

}  // namespace ombrix::models
