/*
 * Words the error for a key that a record does not declare, choosing the sentence by how many keys
 * it accepts.
 */
#include "describe/description.hpp"

namespace ombrix::describe {

std::string unknown_field_message(std::string_view key, const std::string_view* keys,
                                  std::size_t count) {
    std::string message = "unknown field `" + std::string(key) + "`, ";
    auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    // With no keys the array is not touched; three keys a, b and c give "expected one of `a`, `b`,
    // `c`".
    switch (count) {
        case 0:
            message += "there are no fields";
            break;
        case 1:
            message += "expected " + quoted(keys[0]);
            break;
        case 2:
            message += "expected " + quoted(keys[0]) + " or " + quoted(keys[1]);
            break;
        default:
            message += "expected one of ";
            for (std::size_t i = 0; i < count; ++i) {
                if (i > 0)
                    message += ", ";
                message += quoted(keys[i]);
            }
    }
    return message;
}

}  // namespace ombrix::describe
